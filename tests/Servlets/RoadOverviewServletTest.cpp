#include "Servlets/RoadOverviewServlet.h"
#include "ServletTesting.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

using Testing::jsonAnswer;
using Testing::runServlet;

namespace {

struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    std::uint32_t lengthInCm;
    std::uint32_t travelTimeInMs;
};

// A graph in RoadGraph's layout straight from arcs sorted by tail, then
// head; the overview reads only the forward arrays.
Graph::RoadGraph graphOf(std::vector<Geometry::Point> positions, const std::vector<Arc>& arcs) {
    Graph::RoadGraphArrays arrays;
    arrays.firstOut.assign(positions.size() + 1, 0);
    for (const Arc& arc : arcs) {
        ++arrays.firstOut[arc.tail + 1];
        arrays.head.push_back(arc.head);
        arrays.lengthInCm.push_back(arc.lengthInCm);
        arrays.travelTimeInMs.push_back(arc.travelTimeInMs);
    }
    for (std::size_t node = 0; node < positions.size(); ++node)
        arrays.firstOut[node + 1] += arrays.firstOut[node];
    arrays.reverseFirstOut.assign(positions.size() + 1, 0);
    return Graph::RoadGraph(std::move(arrays), std::move(positions));
}

struct Overview {
    std::vector<std::pair<double, double>> nodes; // degrees
    std::set<std::pair<std::uint32_t, std::uint32_t>> segments;
};

// Undoes the differences, as the page does.
Overview decode(const std::string& document) {
    const auto data = nlohmann::json::parse(document);
    const double scale = data["Scale"].get<double>();
    Overview overview;
    long long lat = 0;
    long long lon = 0;
    for (std::size_t i = 0; i + 1 < data["Nodes"].size(); i += 2) {
        lat += data["Nodes"][i].get<long long>();
        lon += data["Nodes"][i + 1].get<long long>();
        overview.nodes.emplace_back(lat / scale, lon / scale);
    }
    long long from = 0;
    for (std::size_t i = 0; i + 1 < data["Segments"].size(); i += 2) {
        from += data["Segments"][i].get<long long>();
        const long long to = from + data["Segments"][i + 1].get<long long>();
        overview.segments.emplace(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
    }
    return overview;
}

// Node 3 has only a loop, node 4 no arc at all: neither is listed, so the
// listed nodes 0, 1, 2, 5 become 0, 1, 2, 3.
const std::vector<Geometry::Point> positions = {{43.73, 7.42},   {43.731, 7.42123},
                                                {43.732, 7.419}, {43.74, 7.43},
                                                {43.75, 7.44},   {43.7251, 7.4149}};
const std::vector<Arc> arcs = {
    {0, 1, 10000, 20000},                       // both ways: one segment, 5 m/s
    {0, 2, 20000, 8000},                        // one way up, 25 m/s
    {1, 0, 10000, 20000}, {1, 2, 30000, 20000}, // 15 m/s
    {3, 3, 100, 100},                           // a loop: no segment
    {5, 1, 40000, 10000},                       // one way down, from the larger id: 40 m/s
};

} // namespace

TEST(RoadOverviewServlet, EveryJoinedPairOnceWithTheListedNodesPositions) {
    RoadOverviewServlet servlet(graphOf(positions, arcs));
    EXPECT_EQ(servlet.Handler(), "road_overview");
    EXPECT_EQ(servlet.segmentCount(), 4u);
    const Overview overview = decode(servlet.document());
    EXPECT_EQ(overview.segments,
              (std::set<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {0, 2}, {1, 2}, {1, 3}}));
    ASSERT_EQ(overview.nodes.size(), 4u);
    for (const auto& [listed, node] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 5}}) {
        EXPECT_NEAR(overview.nodes[listed].first, positions[node].latitude, 0.5e-5) << node;
        EXPECT_NEAR(overview.nodes[listed].second, positions[node].longitude, 0.5e-5) << node;
    }
    // The document is compact and the same for every request.
    EXPECT_EQ(servlet.document().find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(runServlet(servlet, nullptr).response, jsonAnswer(servlet.document()));
    EXPECT_EQ(runServlet(servlet, "x=1").response, jsonAnswer(servlet.document()));
}

TEST(RoadOverviewServlet, ThinnedToTheFastestRoads) {
    RoadOverviewServlet servlet(graphOf(positions, arcs), 2);
    EXPECT_EQ(servlet.segmentCount(), 2u);
    const Overview overview = decode(servlet.document());
    // 40 and 25 m/s are kept: nodes 0, 1, 2 and 5 are still ends.
    EXPECT_EQ(overview.segments,
              (std::set<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {1, 3}}));
    EXPECT_EQ(overview.nodes.size(), 4u);
}

TEST(RoadOverviewServlet, GraphWithoutArcs) {
    RoadOverviewServlet servlet(graphOf({{1.0, 2.0}}, {}));
    EXPECT_EQ(servlet.document(), "{\"Scale\":100000,\"Nodes\":[],\"Segments\":[]}");
}

// Large enough to be listed in shares side by side: each pair still once,
// the segments in order of their first node, whatever share its arcs fell in.
TEST(RoadOverviewServlet, LargeGraphListsEveryPairOnceInOrder) {
    constexpr std::uint32_t n = 70001;
    std::vector<Geometry::Point> line;
    std::vector<Arc> chain;
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t v = 0; v < n; ++v) {
        line.emplace_back(40.0 + v * 1e-4, 7.0);
        // Both ways to each neighbour, one way two ahead from even nodes:
        // sorted by tail, then head.
        if (v > 0)
            chain.push_back({v, v - 1, 100, 100});
        if (v + 1 < n) {
            chain.push_back({v, v + 1, 100, 100});
            expected.emplace(v, v + 1);
        }
        if (v % 2 == 0 && v + 2 < n) {
            chain.push_back({v, v + 2, 200, 100});
            expected.emplace(v, v + 2);
        }
    }
    RoadOverviewServlet servlet(graphOf(line, chain), 1000000);
    EXPECT_EQ(servlet.segmentCount(), expected.size());
    const Overview overview = decode(servlet.document());
    EXPECT_EQ(overview.segments, expected);
    EXPECT_EQ(overview.nodes.size(), n);
    // First nodes never step back.
    const auto data = nlohmann::json::parse(servlet.document());
    for (std::size_t i = 0; i < data["Segments"].size(); i += 2)
        ASSERT_GE(data["Segments"][i].get<long long>(), 0) << i;
}
