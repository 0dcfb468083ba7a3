#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "tests/Routing/ProvisionalGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Graph::Metric;
using Routing::ContractionHierarchyQuery;

constexpr std::uint32_t unreachable = std::numeric_limits<std::uint32_t>::max();

// The weight of the cheapest arc a -> b, or unreachable when there is none.
std::uint32_t arcWeight(const Graph::RoadGraph& graph, Metric metric, std::uint32_t a,
                        std::uint32_t b) {
    std::uint32_t best = unreachable;
    for (std::uint32_t arc = graph.firstOut(a); arc < graph.endOut(a); ++arc)
        if (graph.head(arc) == b)
            best = std::min(best, graph.weights(metric)[arc]);
    return best;
}

// Checks one answer of the query against the reference distance.
void expectAnswer(const Graph::RoadGraph& graph, Metric metric, ContractionHierarchyQuery& query,
                  std::uint32_t source, std::uint32_t target, std::uint32_t expected) {
    SCOPED_TRACE(testing::Message()
                 << metricName(metric) << " from " << source << " to " << target);
    query.run(source, target);
    ASSERT_EQ(query.distance(), expected);
    const std::vector<std::uint32_t> path = query.path();
    if (expected == unreachable) {
        EXPECT_TRUE(path.empty());
        return;
    }
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), source);
    EXPECT_EQ(path.back(), target);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const std::uint32_t weight = arcWeight(graph, metric, path[i - 1], path[i]);
        ASSERT_NE(weight, unreachable) << "no arc " << path[i - 1] << " -> " << path[i];
        sum += weight;
    }
    EXPECT_EQ(sum, expected);
}

class ContractionHierarchyOnGrid : public testing::TestWithParam<Metric> {};

TEST_P(ContractionHierarchyOnGrid, AnswersAsDijkstraOnSeededRandomPairs) {
    const Graph::RoadGraph graph = Provisional::grid(100, 7);
    const Metric metric = GetParam();
    const Routing::ContractionHierarchy hierarchy =
        Routing::buildContractionHierarchy(graph, metric, {4});
    ContractionHierarchyQuery query(hierarchy);
    std::mt19937 random(42);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    // 50 sources with 20 targets each: one reference search per source.
    for (int s = 0; s < 50; ++s) {
        const std::uint32_t source = node(random);
        const std::vector<std::uint32_t> distance = Provisional::dijkstra(graph, metric, source);
        for (int t = 0; t < 20; ++t) {
            const std::uint32_t target = node(random);
            expectAnswer(graph, metric, query, source, target, distance[target]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothMetrics, ContractionHierarchyOnGrid,
                         testing::Values(Metric::TravelTime, Metric::Length));

} // namespace
