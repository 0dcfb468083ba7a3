#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/Dijkstra.h"
#include "Routing/GreatCirclePotential.h"
#include "Routing/PathReconstruction.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Graph::Metric;
using Routing::QueryStatus;

// Fails unless `path` runs from `source` to `target` along arcs of the graph
// and its weights add up to `distance`.
void expectRealPath(const Graph::RoadGraph& graph, Metric metric, const Routing::Path& path,
                    std::uint32_t source, std::uint32_t target, std::uint64_t distance,
                    const std::string& query) {
    ASSERT_FALSE(path.nodes.empty()) << query;
    ASSERT_EQ(path.nodes.front(), source) << query;
    ASSERT_EQ(path.nodes.back(), target) << query;
    ASSERT_EQ(path.arcs.size() + 1, path.nodes.size()) << query;
    const auto weights = graph.weights(metric);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < path.arcs.size(); ++i) {
        const std::uint32_t arc = path.arcs[i];
        ASSERT_GE(arc, graph.firstOut(path.nodes[i])) << query << " arc " << i;
        ASSERT_LT(arc, graph.endOut(path.nodes[i])) << query << " arc " << i;
        ASSERT_EQ(graph.head(arc), path.nodes[i + 1]) << query << " arc " << i;
        sum += weights[arc];
    }
    EXPECT_EQ(sum, distance) << query;
}

// Runs `query` for `numPairs` seeded random pairs in both metrics and
// compares each answer with the reference distance. Sources repeat, so that
// the reference search of one source serves several targets.
template <typename Query, typename MakeQuery>
void expectExact(const Graph::RoadGraph& graph, MakeQuery makeQuery, std::uint32_t numPairs,
                 std::uint32_t seed) {
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        Query query = makeQuery(graph, metric);
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        std::uint32_t found = 0;
        constexpr std::uint32_t targetsPerSource = 10;
        for (std::uint32_t pair = 0; pair < numPairs; pair += targetsPerSource) {
            const std::uint32_t source = node(random);
            const auto reference = Routing::referenceDistances(graph, metric, source);
            for (std::uint32_t i = 0; i < targetsPerSource; ++i) {
                const std::uint32_t target = node(random);
                const std::string name = std::string(Graph::metricName(metric)) + " from " +
                                         std::to_string(source) + " to " + std::to_string(target);
                const QueryStatus status = query.run(source, target);
                if (reference[target] == Routing::referenceUnreachable) {
                    ASSERT_EQ(status, QueryStatus::Unreachable) << name;
                    EXPECT_TRUE(query.path().empty()) << name;
                    EXPECT_EQ(query.distance(), Routing::infiniteDistance) << name;
                    continue;
                }
                ASSERT_EQ(status, QueryStatus::Found) << name;
                ASSERT_EQ(query.distance(), reference[target]) << name;
                expectRealPath(graph, metric, query.path(), source, target, reference[target],
                               name);
                ++found;
            }
        }
        // Most pairs must have a route, or the check says little.
        EXPECT_GT(found, numPairs / 2) << Graph::metricName(metric);
    }
}

// Islands, dead ends, loops and parallel arcs; some pairs have no route.
const Graph::RoadGraph& randomGraph() {
    static const Graph::RoadGraph graph = TestGraphs::randomGraph(2000, 6000, 7);
    return graph;
}

// A road-like network of 10,000 nodes: grid streets, arterials, motorways.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(10000, 2);
    return graph;
}

template <typename Query> class ExactnessTest : public testing::Test {};
using Queries = testing::Types<Routing::Dijkstra, Routing::AStar, Routing::BidirectionalDijkstra>;
TYPED_TEST_SUITE(ExactnessTest, Queries);

TYPED_TEST(ExactnessTest, RandomGraph) {
    expectExact<TypeParam>(
        randomGraph(), [](const auto& graph, Metric metric) { return TypeParam(graph, metric); },
        1000, 1);
}

TYPED_TEST(ExactnessTest, RoadNetwork) {
    expectExact<TypeParam>(
        roadNetwork(), [](const auto& graph, Metric metric) { return TypeParam(graph, metric); },
        1000, 2);
}

TYPED_TEST(ExactnessTest, FromANodeToItself) {
    TypeParam query(randomGraph(), Metric::TravelTime);
    for (const std::uint32_t node : {0u, 1234u, 1999u}) {
        ASSERT_EQ(query.run(node, node), QueryStatus::Found) << node;
        EXPECT_EQ(query.distance(), 0u) << node;
        EXPECT_EQ(query.path().nodes, std::vector<std::uint32_t>{node});
        EXPECT_TRUE(query.path().arcs.empty());
    }
}

// A limit of as many nodes as the search needs changes nothing; one fewer
// ends it without a route. The recorded settled nodes are as many as counted.
TYPED_TEST(ExactnessTest, LimitOnSettledNodes) {
    const Graph::RoadGraph& graph = randomGraph();
    TypeParam query(graph, Metric::Length);
    query.recordSettledNodes(true);
    std::mt19937 random(3);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::uint32_t limited = 0;
    for (int pair = 0; pair < 200; ++pair) {
        const std::uint32_t source = node(random);
        const std::uint32_t target = node(random);
        const std::string name = std::to_string(source) + " to " + std::to_string(target);
        const QueryStatus unlimited = query.run(source, target);
        const std::uint32_t needed = query.numSettled();
        const Routing::Distance distance = query.distance();
        ASSERT_EQ(query.settledNodes().size(), needed) << name;
        if (unlimited != QueryStatus::Found || needed < 2)
            continue;
        ASSERT_EQ(query.run(source, target, needed), QueryStatus::Found) << name;
        EXPECT_EQ(query.distance(), distance) << name;
        EXPECT_EQ(query.numSettled(), needed) << name;
        ASSERT_EQ(query.run(source, target, needed - 1), QueryStatus::LimitReached) << name;
        EXPECT_EQ(query.numSettled(), needed - 1) << name;
        EXPECT_EQ(query.settledNodes().size(), needed - 1) << name;
        EXPECT_TRUE(query.path().empty()) << name;
        EXPECT_EQ(query.distance(), Routing::infiniteDistance) << name;
        ++limited;
    }
    EXPECT_GT(limited, 100u);
}

// Dijkstra settles each node once, in order of its distance from the source.
TEST(DijkstraTest, SettlesInOrderOfDistance) {
    const Graph::RoadGraph& graph = randomGraph();
    Routing::Dijkstra query(graph, Metric::TravelTime);
    query.recordSettledNodes(true);
    for (const std::uint32_t source : {5u, 500u, 1500u}) {
        const auto reference = Routing::referenceDistances(graph, Metric::TravelTime, source);
        // An unreachable target: the search settles everything it reaches.
        std::uint32_t target = 0;
        while (target < graph.numNodes() && reference[target] != Routing::referenceUnreachable)
            ++target;
        ASSERT_LT(target, graph.numNodes()) << "every node is reachable from " << source;
        ASSERT_EQ(query.run(source, target), QueryStatus::Unreachable);
        const auto& settled = query.settledNodes();
        std::size_t reachable = 0;
        for (const std::uint64_t distance : reference)
            reachable += distance != Routing::referenceUnreachable;
        ASSERT_EQ(settled.size(), reachable) << source;
        std::vector<bool> seen(graph.numNodes(), false);
        for (std::size_t i = 0; i < settled.size(); ++i) {
            ASSERT_FALSE(seen[settled[i]]) << settled[i] << " settled twice";
            seen[settled[i]] = true;
            if (i > 0) {
                ASSERT_LE(reference[settled[i - 1]], reference[settled[i]]) << "at " << i;
            }
        }
    }
}

// The bound of A* never exceeds the distance, and on a road network it is
// close enough to steer: A* settles fewer nodes than Dijkstra for the length.
TEST(AStarTest, BoundIsBelowTheDistanceAndSteers) {
    const Graph::RoadGraph& graph = roadNetwork();
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const Routing::GreatCirclePotential bound(graph, metric);
        double boundSum = 0;
        double distanceSum = 0;
        for (std::uint32_t source = 0; source < graph.numNodes(); source += 499) {
            const auto reference = Routing::referenceDistances(graph, metric, source);
            for (std::uint32_t target = 0; target < graph.numNodes(); ++target) {
                const Routing::Distance lowerBound =
                    bound(graph.position(source), graph.position(target));
                ASSERT_LE(lowerBound, reference[target])
                    << Graph::metricName(metric) << " from " << source << " to " << target;
                boundSum += lowerBound;
                distanceSum += reference[target];
            }
        }
        // Straight streets on a grid: the great circle is at least 60 % of the
        // length and, at motorway speed, a fair part of the travel time.
        EXPECT_GT(boundSum, (metric == Metric::Length ? 0.6 : 0.15) * distanceSum)
            << Graph::metricName(metric);
    }
    Routing::Dijkstra dijkstra(graph, Metric::Length);
    Routing::AStar aStar(graph, Metric::Length);
    std::mt19937 random(9);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::uint64_t dijkstraSettled = 0;
    std::uint64_t aStarSettled = 0;
    for (int pair = 0; pair < 100; ++pair) {
        const std::uint32_t source = node(random);
        const std::uint32_t target = node(random);
        dijkstra.run(source, target);
        aStar.run(source, target);
        dijkstraSettled += dijkstra.numSettled();
        aStarSettled += aStar.numSettled();
    }
    EXPECT_LT(aStarSettled * 2, dijkstraSettled);
}

} // namespace
