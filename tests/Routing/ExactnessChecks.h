#pragma once
// Checks that a query answers as the reference Dijkstra does.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/LocalQuery.h"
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
// and its weights (under `changes`, none of them closed) add up to
// `distance`.
inline void expectRealPath(const Graph::RoadGraph& graph, Metric metric, const Routing::Path& path,
                           std::uint32_t source, std::uint32_t target, std::uint64_t distance,
                           const std::string& query, const Routing::ArcChanges& changes = {}) {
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
        const Routing::Distance weight =
            changes.weight(arc, Routing::ArcChanges::index(metric), weights[arc]);
        ASSERT_NE(weight, Routing::ArcChanges::closed) << query << " takes closed arc " << arc;
        sum += weight;
    }
    EXPECT_EQ(sum, distance) << query;
}

// What a query answered, for the checks below.
struct Answer {
    QueryStatus status = QueryStatus::Unreachable;
    Routing::Path path;
};

// Asks `answer(metric, source, target)` for `numPairs` seeded random pairs
// in both metrics and compares each with the reference distance: the route
// must be a real path whose weights add up to it. Sources repeat, so that
// the reference search of one source serves several targets. Under
// `changes` the reference runs with them too.
template <typename AnswerFor>
void expectExactAnswers(const Graph::RoadGraph& graph, AnswerFor answerFor, std::uint32_t numPairs,
                        std::uint32_t seed, const Routing::ArcChanges& changes = {}) {
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        std::uint32_t found = 0;
        constexpr std::uint32_t targetsPerSource = 10;
        for (std::uint32_t pair = 0; pair < numPairs; pair += targetsPerSource) {
            const std::uint32_t source = node(random);
            const auto reference = Routing::referenceDistances(graph, metric, source, changes);
            for (std::uint32_t i = 0; i < targetsPerSource; ++i) {
                const std::uint32_t target = node(random);
                const std::string name = std::string(Graph::metricName(metric)) + " from " +
                                         std::to_string(source) + " to " + std::to_string(target);
                const Answer answer = answerFor(metric, source, target);
                if (reference[target] == Routing::referenceUnreachable) {
                    ASSERT_EQ(answer.status, QueryStatus::Unreachable) << name;
                    EXPECT_TRUE(answer.path.empty()) << name;
                    continue;
                }
                ASSERT_EQ(answer.status, QueryStatus::Found) << name;
                expectRealPath(graph, metric, answer.path, source, target, reference[target], name,
                               changes);
                ++found;
            }
        }
        // Most pairs must have a route, or the check says little.
        EXPECT_GT(found, numPairs / 2) << Graph::metricName(metric);
    }
}

// The same for a query class, made by `makeQuery(graph, metric)`, with a
// workspace of its own; its distance must be the path's too.
template <typename Query, typename MakeQuery>
void expectExact(const Graph::RoadGraph& graph, MakeQuery makeQuery, std::uint32_t numPairs,
                 std::uint32_t seed) {
    Routing::LocalQuery<Query> queries[2] = {
        Routing::LocalQuery<Query>(graph, makeQuery(graph, Metric::TravelTime)),
        Routing::LocalQuery<Query>(graph, makeQuery(graph, Metric::Length))};
    expectExactAnswers(
        graph,
        [&](Metric metric, std::uint32_t source, std::uint32_t target) {
            auto& query = queries[metric == Metric::TravelTime ? 0 : 1];
            Answer answer{query.run(source, target), query.path()};
            const auto weights = graph.weights(metric);
            std::uint64_t sum = 0;
            for (const std::uint32_t arc : answer.path.arcs)
                sum += weights[arc];
            EXPECT_EQ(query.distance(), answer.status == QueryStatus::Found
                                            ? sum
                                            : std::uint64_t{Routing::infiniteDistance});
            return answer;
        },
        numPairs, seed);
}

} // namespace ExactnessChecks
