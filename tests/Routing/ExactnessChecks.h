#pragma once
// Checks that a query answers as the reference Dijkstra does.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/ReferenceDijkstra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace ExactnessChecks {

using Graph::Metric;
using Routing::QueryStatus;

// Fails unless `path` runs from `source` to `target` along arcs of the graph
// and its weights add up to `distance`.
inline void expectRealPath(const Graph::RoadGraph& graph, Metric metric, const Routing::Path& path,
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

} // namespace ExactnessChecks
