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
    boost::dijkstra_shortest_paths(graph, source,
                                   boost::distance_map(distance.data())
                                       .distance_inf(Routing::referenceUnreachable)
                                       .distance_zero(std::uint64_t{0}));
    return distance;
}

// Every distance from a number of sources, both metrics, on a random graph
// with islands, parallel arcs and loops.
TEST(ReferenceDijkstraTest, AgreesWithBoostGraph) {
    const Graph::RoadGraph graph = TestGraphs::randomGraph(3000, 7500, 4);
    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        const BoostGraph boostGraph = toBoost(graph, metric);
        std::size_t reached = 0;
        for (std::uint32_t source = 0; source < graph.numNodes(); source += 97) {
            const auto ours = Routing::referenceDistances(graph, metric, source);
            const auto boosts = boostDistances(boostGraph, source);
            ASSERT_EQ(ours.size(), boosts.size());
            for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
                ASSERT_EQ(ours[node], boosts[node])
                    << Graph::metricName(metric) << " from " << source << " to " << node;
                reached += ours[node] != Routing::referenceUnreachable;
            }
        }
        // Both unreachable and reachable nodes were compared.
        EXPECT_GT(reached, 31u * 1000);
        EXPECT_LT(reached, 31u * 3000);
    }
}

} // namespace
