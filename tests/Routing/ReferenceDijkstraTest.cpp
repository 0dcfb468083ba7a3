/*
 * Holds the reference search against Boost's Dijkstra, so that other tests can measure their
 * results by it. A road graph is copied into a Boost graph once per metric, both searches run from
 * evenly spaced sources, and all distances are compared. The number of reached pairs is counted as
 * well and has to fall within limits set by each test, so that agreement on mostly unreachable
 * nodes is not enough.
 */
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/TestGraphs.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using BoostGraph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                          boost::property<boost::edge_weight_t, std::uint64_t>>;

// With vecS for both containers, vertices are numbered like the graph's nodes and parallel arcs
// are kept as separate edges.
BoostGraph toBoost(const Graph::RoadGraph& graph, Graph::Metric metric) {
    BoostGraph boostGraph(graph.numNodes());
    const auto weights = graph.weights(metric);
    for (std::uint32_t node = 0; node < graph.numNodes(); ++node)
        for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc)
            boost::add_edge(node, graph.head(arc), std::uint64_t{weights[arc]}, boostGraph);
    return boostGraph;
}

std::vector<std::uint64_t> boostDistances(const BoostGraph& graph, std::uint32_t source) {
    std::vector<std::uint64_t> distance(boost::num_vertices(graph));
    // Unreached nodes get the marker that the reference search uses, so the two results can be
    // compared without translation.
    boost::dijkstra_shortest_paths(graph, source,
                                   boost::distance_map(distance.data())
                                       .distance_inf(Routing::referenceUnreachable)
                                       .distance_zero(std::uint64_t{0}));
    return distance;
}

// Every distance from a number of sources, both metrics.
void expectAgreement(const Graph::RoadGraph& graph, std::uint32_t sourceStep,
                     std::size_t minReached, std::size_t maxReached) {
    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        const BoostGraph boostGraph = toBoost(graph, metric);
        std::size_t reached = 0;
        for (std::uint32_t source = 0; source < graph.numNodes(); source += sourceStep) {
            const auto ours = Routing::referenceDistances(graph, metric, source);
            const auto boosts = boostDistances(boostGraph, source);
            // Checked before the loop, which indexes both vectors by node.
            ASSERT_EQ(ours.size(), boosts.size());
            for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
                ASSERT_EQ(ours[node], boosts[node])
                    << Graph::metricName(metric) << " from " << source << " to " << node;
                reached += ours[node] != Routing::referenceUnreachable;
            }
        }
        // The limits apply to the sum over all sources of one metric.
        EXPECT_GE(reached, minReached);
        EXPECT_LE(reached, maxReached);
    }
}

// Islands, parallel arcs and loops: both unreachable and reachable nodes are
// compared.
TEST(ReferenceDijkstraTest, AgreesWithBoostGraphOnARandomGraph) {
    // Sources 0, 97, ..., 2910 are 31. At least 31000 of the 93000 pairs must be reached, and at
    // most 92969, so some must be unreachable.
    expectAgreement(TestGraphs::randomGraph(3000, 7500, 4), 97, 31 * 1000, 31 * 2999);
}

// Strongly connected: every node is reached from each of the 20 sources.
TEST(ReferenceDijkstraTest, AgreesWithBoostGraphOnARoadNetwork) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(10000, 3);
    // Equal limits demand that all pairs are reached, and that the step of 500 yields exactly 20
    // sources.
    expectAgreement(graph, 500, std::size_t{20} * graph.numNodes(),
                    std::size_t{20} * graph.numNodes());
}

// The step is rounded down, so there can be one source more than 20: 2000 nodes give step 100 and
// 20 sources, 2005 nodes give the same step and 21. The limits allow for both, and the graph needs
// at least 20 nodes for the step not to be zero.
TEST(ReferenceDijkstraTest, AgreesWithBoostGraphOnMonaco) {
    const Graph::RoadGraph& graph = TestGraphs::monaco();
    const std::uint32_t step = graph.numNodes() / 20;
    expectAgreement(graph, step, std::size_t{20} * graph.numNodes(),
                    std::size_t{21} * graph.numNodes());
}

} // namespace
