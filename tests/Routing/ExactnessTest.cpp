#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/Dijkstra.h"
#include "Routing/GreatCirclePotential.h"
#include "Routing/PathReconstruction.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/ALTOnTheFly.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"
#include "tests/Routing/ExactnessChecks.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using ExactnessChecks::expectExact;
using Graph::Metric;
using Routing::QueryStatus;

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
using Queries = testing::Types<Routing::Dijkstra, Routing::AStar, Routing::BidirectionalDijkstra,
                               ContractionHierarchyOnTheFly, ALTOnTheFly>;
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

TYPED_TEST(ExactnessTest, Monaco) {
    expectExact<TypeParam>(
        TestGraphs::monaco(),
        [](const auto& graph, Metric metric) { return TypeParam(graph, metric); }, 1000, 3);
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
