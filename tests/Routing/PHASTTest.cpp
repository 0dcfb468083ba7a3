#include "Routing/ContractionHierarchy/PHAST.h"
#include "Routing/OneToAllDijkstra.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using Graph::Metric;
using Routing::Distance;
using Routing::infiniteDistance;

// PHAST gives every node the reference distance (infinite where the source
// does not reach), and within any budget it reaches exactly the nodes that
// Dijkstra settles, with the same distances.
// With `core`, on hierarchies built to stop at a core of that share of the
// nodes.
void expectPHASTIsExact(const Graph::RoadGraph& graph, std::uint32_t sources, std::uint32_t seed,
                        double core = 0) {
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        Routing::ContractionOptions options;
        options.coreShare = core;
        options.coreDegree = 1;
        const Routing::ContractionHierarchy withCore =
            core != 0 ? Routing::buildContractionHierarchy(graph, metric, options)
                      : Routing::ContractionHierarchy();
        if (core != 0) {
            ASSERT_GT(withCore.coreSize(), 0u);
        }
        const Routing::PHAST phast(
            core != 0 ? withCore : ContractionHierarchyOnTheFly::hierarchyOf(graph, metric));
        Routing::WorkspaceMemory memory;
        Routing::PHAST::Workspace phastState(graph, memory);
        Routing::OneToAllDijkstra dijkstra(graph, metric);
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        for (std::uint32_t i = 0; i < sources; ++i) {
            const std::uint32_t source = node(random);
            const std::string name =
                std::string(Graph::metricName(metric)) + " from " + std::to_string(source);
            phast.run(phastState, source);
            const auto reference = Routing::referenceDistances(graph, metric, source);
            std::uint32_t reached = 0;
            for (std::uint32_t v = 0; v < graph.numNodes(); ++v) {
                const bool unreachable = reference[v] == Routing::referenceUnreachable;
                ASSERT_EQ(phast.distance(phastState, v),
                          unreachable ? infiniteDistance : reference[v])
                    << name << " to " << v;
                reached += !unreachable;
            }
            // A budget that cuts the reached nodes about in half.
            dijkstra.run(source);
            const Distance budget = dijkstra.distance(dijkstra.settledNodes()[reached / 2]);
            dijkstra.run(source, budget);
            std::uint32_t within = 0;
            for (std::uint32_t v = 0; v < graph.numNodes(); ++v) {
                const Distance d = phast.distance(phastState, v);
                within += d <= budget;
                ASSERT_EQ(d <= budget ? d : infiniteDistance, dijkstra.distance(v))
                    << name << " to " << v << " within " << budget;
            }
            ASSERT_EQ(within, dijkstra.numSettled()) << name;
        }
    }
}

TEST(PHASTTest, RandomGraphWithIslands) {
    expectPHASTIsExact(TestGraphs::randomGraph(1000, 3000, 7), 10, 1);
}

TEST(PHASTTest, RoadNetwork) {
    expectPHASTIsExact(TestGraphs::roadNetwork(10000, 2), 5, 2);
}

// The core is settled by the upward search, before the sweep below it.
TEST(PHASTTest, WithACore) {
    expectPHASTIsExact(TestGraphs::randomGraph(1000, 3000, 7), 10, 4, 0.2);
    expectPHASTIsExact(TestGraphs::roadNetwork(5000, 2), 5, 5, 0.05);
}

TEST(PHASTTest, Monaco) {
    expectPHASTIsExact(TestGraphs::monaco(), 5, 3);
}

} // namespace
