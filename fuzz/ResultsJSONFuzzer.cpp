// The JSON output with arbitrary texts: whatever the captions, colours and
// parameter names and values hold (quotes, backslashes, control bytes,
// multi-byte characters), the document parses with a real JSON parser and
// gives every text and number back. Two modes, by the first byte: a result
// list through resultsToJSON and resultsToCompactJSON (whose numbers come
// back exactly and whose node groups hold the nodes in order), or a random
// but balanced sequence of JSONString calls compared with the tree it should
// describe.
#include "FuzzCheck.h"
#include "ReferenceUTF8.h"

#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/Point.h"
#include "Results/CompactResultsJSON.h"
#include "Results/JSONString.h"
#include "Results/Result.h"
#include "Results/ResultsToJSON.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {

// The demonstration points and the two corners of the coordinate range.
const std::vector<Geometry::Point> points = [] {
    std::vector<Geometry::Point> all = Geometry::demonstrationPoints();
    all.insert(all.end(), {{-90, -180}, {90, 180}});
    return all;
}();

// Arbitrary bytes: quotes, backslashes, control bytes, multi-byte
// characters and bytes that are no UTF-8 at all.
std::string text(FuzzedDataProvider& input) {
    return input.ConsumeRandomLengthString(48);
}

// A text as a JSON parser reads it back: bytes that are not well-formed
// UTF-8 come back as U+FFFD, everything else unchanged.
std::string readBack(const std::string& text) {
    return Reference::replacingIllFormed(text);
}

// Finite, as every coordinate and sample an algorithm produces, and below
// 1e300: ten significant digits round the largest doubles up beyond the
// double range (1.797693135e+308), which a parser cannot read back.
double number(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return input.ConsumeFloatingPointInRange(-180.0, 180.0);
    case 1:
        return input.ConsumeFloatingPointInRange(-1e300, 1e300);
    case 2:
        return static_cast<double>(input.ConsumeIntegral<int32_t>());
    default:
        return input.ConsumeProbability<double>() * 1e-300;
    }
}

bool nearlyEqual(double written, const json& read) {
    if (!read.is_number())
        return false;
    const double value = read.get<double>();
    // Ten significant digits: a relative error below one part in 10^9.
    return std::fabs(value - written) <= 1e-9 * std::fabs(written) + 1e-320;
}

json parse(const std::string& document) {
    json parsed;
    try {
        parsed = json::parse(document);
    } catch (const json::exception& error) {
        Fuzz::fail("document parses as JSON",
                   std::string(error.what()) + "\n" + Fuzz::show(document), __FILE__, __LINE__);
    }
    return parsed;
}

bool validNode(NodeId id) {
    return id < points.size();
}

// Ids from two below 0 (the largest ids, wrapped) to two past the points.
NodeId anyNode(FuzzedDataProvider& input, int ids) {
    return static_cast<NodeId>(input.ConsumeIntegralInRange(-2, ids + 1));
}

void checkPosition(const json& position, const Geometry::Point& point, const std::string& doc) {
    FUZZ_REQUIRE(position.is_object() && position.size() == 2, doc);
    FUZZ_REQUIRE(nearlyEqual(point.latitude, position["Lat"]), doc);
    FUZZ_REQUIRE(nearlyEqual(point.longitude, position["Lon"]), doc);
}

void checkCompact(const std::vector<Result>& results);

void fuzzResults(FuzzedDataProvider& input) {
    std::vector<Result> results;
    const int resultCount = input.ConsumeIntegralInRange(0, 3);
    for (int r = 0; r < resultCount; ++r) {
        Result result(text(input), text(input));
        const int ids = static_cast<int>(points.size());
        for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
            std::vector<NodeId> nodeIds;
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                nodeIds.push_back(anyNode(input, ids));
            result.paths.emplace_back(text(input), text(input), nodeIds);
        }
        for (int i = input.ConsumeIntegralInRange(0, 2); i > 0; --i) {
            Result::CoordinatePath path{text(input), text(input), {}};
            for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n)
                path.coordinates.emplace_back(number(input), number(input));
            result.coordinatePaths.push_back(path);
        }
        for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i)
            result.nodes.emplace_back(text(input), text(input), anyNode(input, ids));
        for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i)
            result.function.emplace_back(number(input), number(input));
        for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i)
            result.parameters.emplace_back(text(input), text(input));
        results.push_back(result);
    }

    const std::string document = resultsToJSON(results, points);
    const std::string doc = Fuzz::show(document);
    FUZZ_REQUIRE(!document.empty() && document.back() == '}', doc);
    const json parsed = parse(document);
    FUZZ_REQUIRE(parsed.is_object() && parsed.size() == 1, doc);
    const json& set = parsed["ResultSet"];
    FUZZ_REQUIRE(set.is_array() && set.size() == results.size(), doc);

    for (size_t r = 0; r < results.size(); ++r) {
        const Result& result = results[r];
        const json& written = set[r];
        FUZZ_REQUIRE(written.size() == 6, doc);
        FUZZ_REQUIRE(written["Info"] == readBack(result.info) &&
                         written["Color"] == readBack(result.color),
                     doc);

        const json& paths = written["Pathes"];
        FUZZ_REQUIRE(paths.size() == result.paths.size() + result.coordinatePaths.size(), doc);
        for (size_t p = 0; p < result.paths.size(); ++p) {
            const Result::Path& path = result.paths[p];
            FUZZ_REQUIRE(paths[p]["Info"] == readBack(path.info) &&
                             paths[p]["Color"] == readBack(path.color),
                         doc);
            std::vector<NodeId> shown;
            for (const NodeId id : path.nodeIds)
                if (validNode(id))
                    shown.push_back(id);
            const json& nodes = paths[p]["Nodes"];
            FUZZ_REQUIRE(nodes.size() == shown.size(), doc);
            for (size_t n = 0; n < shown.size(); ++n)
                checkPosition(nodes[n], points[shown[n]], doc);
        }
        for (size_t c = 0; c < result.coordinatePaths.size(); ++c) {
            const Result::CoordinatePath& path = result.coordinatePaths[c];
            const json& writtenPath = paths[result.paths.size() + c];
            FUZZ_REQUIRE(writtenPath["Info"] == readBack(path.info) &&
                             writtenPath["Color"] == readBack(path.color),
                         doc);
            FUZZ_REQUIRE(writtenPath["Nodes"].size() == path.coordinates.size(), doc);
            for (size_t n = 0; n < path.coordinates.size(); ++n)
                checkPosition(writtenPath["Nodes"][n], path.coordinates[n], doc);
        }

        std::vector<const Result::Node*> shownNodes;
        for (const Result::Node& node : result.nodes)
            if (validNode(node.nodeId))
                shownNodes.push_back(&node);
        FUZZ_REQUIRE(written["Nodes"].size() == shownNodes.size(), doc);
        for (size_t n = 0; n < shownNodes.size(); ++n) {
            const json& node = written["Nodes"][n];
            FUZZ_REQUIRE(node["Info"] == readBack(shownNodes[n]->info), doc);
            FUZZ_REQUIRE(node["Color"] == readBack(shownNodes[n]->color), doc);
            checkPosition(node["Pos"], points[shownNodes[n]->nodeId], doc);
        }

        FUZZ_REQUIRE(written["Function"].size() == result.function.size(), doc);
        for (size_t f = 0; f < result.function.size(); ++f) {
            FUZZ_REQUIRE(nearlyEqual(result.function[f].longitude, written["Function"][f]["X"]),
                         doc);
            FUZZ_REQUIRE(nearlyEqual(result.function[f].latitude, written["Function"][f]["Y"]),
                         doc);
        }

        // A name given twice is written twice; a parser keeps the last.
        std::map<std::string, std::string> last;
        for (const auto& [name, value] : result.parameters)
            last[readBack(name)] = readBack(value);
        const json& parameters = written["Parameter"];
        FUZZ_REQUIRE(parameters.is_object() && parameters.size() == last.size(), doc);
        for (const auto& [name, value] : last)
            FUZZ_REQUIRE(parameters.contains(name) && parameters[name] == value, doc);
    }
    checkCompact(results);
}

// The compact form of the same results: every text as in the indented
// form, every number exact, a path's and a run of nodes' positions flat.
void checkCompact(const std::vector<Result>& results) {
    const std::string document = resultsToCompactJSON(results, points);
    const std::string doc = Fuzz::show(document);
    const json parsed = parse(document);
    FUZZ_REQUIRE(parsed.is_object() && parsed.size() == 1, doc);
    const json& set = parsed["ResultSet"];
    FUZZ_REQUIRE(set.is_array() && set.size() == results.size(), doc);
    const auto flat = [](const std::vector<Geometry::Point>& positions) {
        json coordinates = json::array();
        for (const Geometry::Point& p : positions) {
            coordinates.push_back(p.latitude);
            coordinates.push_back(p.longitude);
        }
        return coordinates;
    };
    for (size_t r = 0; r < results.size(); ++r) {
        const Result& result = results[r];
        const json& written = set[r];
        FUZZ_REQUIRE(written.size() == 6 && written["Info"] == readBack(result.info) &&
                         written["Color"] == readBack(result.color),
                     doc);
        json paths = json::array();
        for (const Result::Path& path : result.paths) {
            std::vector<Geometry::Point> shown;
            for (const NodeId id : path.nodeIds)
                if (validNode(id))
                    shown.push_back(points[id]);
            paths.push_back({{"Info", readBack(path.info)},
                             {"Color", readBack(path.color)},
                             {"Coordinates", flat(shown)}});
        }
        for (const Result::CoordinatePath& path : result.coordinatePaths)
            paths.push_back({{"Info", readBack(path.info)},
                             {"Color", readBack(path.color)},
                             {"Coordinates", flat(path.coordinates)}});
        FUZZ_REQUIRE(written["Pathes"] == paths, doc);
        // Groups by the texts as written: bytes that read back alike still
        // start a group of their own when they differ.
        json groups = json::array();
        const Result::Node* previous = nullptr;
        for (const Result::Node& node : result.nodes) {
            if (!validNode(node.nodeId))
                continue;
            if (previous == nullptr || previous->info != node.info || previous->color != node.color)
                groups.push_back({{"Info", readBack(node.info)},
                                  {"Color", readBack(node.color)},
                                  {"Coordinates", json::array()}});
            previous = &node;
            groups.back()["Coordinates"].push_back(points[node.nodeId].latitude);
            groups.back()["Coordinates"].push_back(points[node.nodeId].longitude);
        }
        FUZZ_REQUIRE(written["Nodes"] == groups, doc);
        json samples = json::array();
        for (const Geometry::Point& sample : result.function)
            samples.push_back({{"X", sample.longitude}, {"Y", sample.latitude}});
        FUZZ_REQUIRE(written["Function"] == samples, doc);
        std::map<std::string, std::string> last;
        for (const auto& [name, value] : result.parameters)
            last[readBack(name)] = readBack(value);
        FUZZ_REQUIRE(written["Parameter"] == json(last), doc);
    }
}

// Random calls that keep the nesting valid; `expected` is built alongside.
void fuzzBuilder(FuzzedDataProvider& input) {
    JSONString builder;
    json expected = json::object();
    builder.startNewObject();
    std::vector<json*> open{&expected};

    for (int step = 0; step < 64 && !open.empty() && input.remaining_bytes() > 0; ++step) {
        json& current = *open.back();
        const int action = input.ConsumeIntegralInRange(0, 4);
        if (action == 0 || (action <= 2 && open.size() >= 16)) {
            if (current.is_object()) {
                builder.endObject();
            } else {
                builder.endArray();
            }
            open.pop_back();
            continue;
        }
        const bool array = action == 2;
        if (action <= 2) {
            json* child;
            if (current.is_object()) {
                const std::string key = text(input);
                builder.addQualifier(key);
                current[readBack(key)] = array ? json::array() : json::object();
                child = &current[readBack(key)];
            } else {
                current.push_back(array ? json::array() : json::object());
                child = &current.back();
            }
            if (array) {
                builder.startNewArray();
            } else {
                builder.startNewObject();
            }
            open.push_back(child);
        } else if (current.is_object()) {
            // Arrays hold only objects and arrays; values need a key.
            const std::string key = text(input);
            if (action == 3) {
                const std::string value = text(input);
                builder.addQualifierWithValue(key, value);
                current[readBack(key)] = readBack(value);
            } else {
                // At most ten significant digits, so that the value reads
                // back exactly.
                const double value = input.ConsumeIntegralInRange(-99999999, 99999999) / 4.0;
                builder.addQualifierWithValue(key, value);
                current[readBack(key)] = value;
            }
        }
    }
    while (!open.empty()) {
        if (open.back()->is_object()) {
            builder.endObject();
        } else {
            builder.endArray();
        }
        open.pop_back();
    }
    const std::string document = builder.getString();
    FUZZ_REQUIRE(parse(document) == expected,
                 Fuzz::show(document) + "\nexpected " +
                     expected.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Skipped node ids are reported on standard output.
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        fuzzResults(input);
    } else {
        fuzzBuilder(input);
    }
    return 0;
}
