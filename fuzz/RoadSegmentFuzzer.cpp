// A query of /roadSegment, as a request brings it: any query string, on a
// small grid of streets (two-way and one-way ones, and a node on no road).
// The answer is framed with its exact length and parses as JSON; it is a
// segment or a list of segments exactly when the query is one that the
// servlet takes (lat and lng, or arcs alone, as a reference decoder reads
// them), a refusal {"Error": "..."} otherwise; every segment lists each arc
// between its two nodes and nothing else, from the tail to the head of the
// lowest, and a list of segments holds each given arc once.
#include "ReferenceQuery.h"
#include "ServletAnswer.h"

#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Servlets/RoadSegmentServlet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {

std::unique_ptr<Graph::RoadGraph> graph;
std::unique_ptr<RoadSegmentServlet::Tree> tree;
std::unique_ptr<RoadSegmentServlet> servlet;

// A 4 x 4 grid 100 m apart near Monaco: rows two-way, columns one-way
// northwards; and one node far off without any arc.
Graph::RoadGraph grid() {
    Graph::ArcList list;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            list.positions.emplace_back(43.73 + row * 0.0009, 7.42 + column * 0.00125);
    list.positions.emplace_back(43.80, 7.50);
    const auto node = [](int row, int column) { return std::uint32_t(row * 4 + column); };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (column + 1 < 4) {
                list.arcs.push_back({node(row, column), node(row, column + 1), 10000, 7000});
                list.arcs.push_back({node(row, column + 1), node(row, column), 10000, 7000});
            }
            if (row + 1 < 4)
                list.arcs.push_back({node(row, column), node(row + 1, column), 10000, 9000});
        }
    }
    Graph::BuildOptions options;
    options.keepAllComponents = true;
    return Graph::buildRoadGraph(std::move(list), options);
}

bool at(const json& position, std::uint32_t v) {
    return position.is_array() && position.size() == 2 && position[0].is_number() &&
           position[1].is_number() && position[0].get<double>() == graph->position(v).latitude &&
           position[1].get<double>() == graph->position(v).longitude;
}

// Whether `segment` is a whole segment of the graph, as the servlet writes
// one; its arcs go into `arcs`.
bool wholeSegment(const json& segment, std::vector<std::uint32_t>& arcs) {
    if (!segment.is_object() || segment.size() != 3 || !segment["Arcs"].is_array() ||
        segment["Arcs"].empty())
        return false;
    std::uint32_t from = 0, to = 0;
    bool first = true;
    std::vector<std::uint32_t> listed;
    for (const json& id : segment["Arcs"]) {
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() >= graph->numArcs())
            return false;
        listed.push_back(id.get<std::uint32_t>());
    }
    if (!std::is_sorted(listed.begin(), listed.end()))
        return false;
    // The ends, from the lowest arc.
    for (std::uint32_t tail = 0; tail < graph->numNodes(); ++tail) {
        for (std::uint32_t arc = graph->firstOut(tail); arc < graph->endOut(tail); ++arc) {
            if (arc == listed.front()) {
                from = tail;
                to = graph->head(arc);
                first = false;
            }
        }
    }
    if (first || !at(segment["From"], from) || !at(segment["To"], to))
        return false;
    // Every arc between the two nodes, and only those.
    std::vector<std::uint32_t> joining;
    for (std::uint32_t tail = 0; tail < graph->numNodes(); ++tail) {
        for (std::uint32_t arc = graph->firstOut(tail); arc < graph->endOut(tail); ++arc) {
            const std::uint32_t head = graph->head(arc);
            if ((tail == from && head == to) || (tail == to && head == from))
                joining.push_back(arc);
        }
    }
    arcs.insert(arcs.end(), listed.begin(), listed.end());
    return joining == listed;
}

// The ids of an arcs value, if every item is a whole number (an optional
// '-' and digits, at most 32 characters) from 0 to the last arc id.
bool arcIds(const std::string& value, std::vector<std::uint32_t>& ids) {
    if (value.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(value.find(',', start), value.size());
        const std::string item = value.substr(start, end - start);
        const bool negative = !item.empty() && item[0] == '-';
        std::string digits = item.substr(negative ? 1 : 0);
        if (digits.empty() || item.size() > 32 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() > 10 || (negative && !digits.empty()))
            return false;
        const unsigned long long id = digits.empty() ? 0 : std::stoull(digits);
        if (id >= graph->numArcs())
            return false;
        ids.push_back(static_cast<std::uint32_t>(id));
        if (end == value.size())
            return true;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals are traced on standard output.
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    graph = std::make_unique<Graph::RoadGraph>(grid());
    tree = std::make_unique<RoadSegmentServlet::Tree>(graph->positions(), 4);
    servlet = std::make_unique<RoadSegmentServlet>(*graph, *tree, 500.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string query(reinterpret_cast<const char*>(data), size);
    const Fuzz::ServletAnswer served = Fuzz::serve(*servlet, "/roadSegment", query);
    const std::string& status = served.status;
    const json& document = served.document;
    const std::string& detail = served.detail;

    const std::size_t whole = query.size() + 1;
    const Reference::Lookup arcs = Reference::lookup(query, "arcs", whole);
    const bool latitude = Reference::lookup(query, "lat", whole).result >= 0;
    const bool longitude = Reference::lookup(query, "lng", whole).result >= 0;
    std::vector<std::uint32_t> given;
    if (arcs.result >= 0 && !latitude && !longitude && arcIds(arcs.value, given)) {
        FUZZ_REQUIRE(status == "HTTP/1.1 200 OK", detail);
        FUZZ_REQUIRE(document.size() == 1 && document["Segments"].is_array(), detail);
        std::vector<std::uint32_t> listed;
        for (const json& segment : document["Segments"])
            FUZZ_REQUIRE(wholeSegment(segment, listed), detail);
        std::set<std::uint32_t> distinct(listed.begin(), listed.end());
        FUZZ_REQUIRE(distinct.size() == listed.size(), detail);
        for (const std::uint32_t arc : given)
            FUZZ_REQUIRE(distinct.count(arc) == 1, detail);
        return 0;
    }
    if (status == "HTTP/1.1 200 OK") {
        // A point, then: both coordinates and no arcs.
        FUZZ_REQUIRE(latitude && longitude && arcs.result < 0, detail);
        std::vector<std::uint32_t> listed;
        FUZZ_REQUIRE(wholeSegment(document, listed), detail);
        return 0;
    }
    FUZZ_REQUIRE(status == "HTTP/1.1 400 Bad Request" || status == "HTTP/1.1 404 Not Found",
                 detail);
    // Without both coordinates alone, or with a list the servlet takes,
    // there is no point to look at: 400.
    if (!(latitude && longitude && arcs.result < 0))
        FUZZ_REQUIRE(status == "HTTP/1.1 400 Bad Request", detail);
    FUZZ_REQUIRE(document.size() == 1 && document["Error"].is_string() &&
                     !document["Error"].get<std::string>().empty(),
                 detail);
    return 0;
}
