#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Routing/ArcChanges.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace Routing {

// The distance of a node that the reference search does not reach.
constexpr std::uint64_t referenceUnreachable = std::numeric_limits<std::uint64_t>::max();

// The shortest-path tree from `source` by the textbook algorithm, for
// checking the fast ones: a binary heap that may hold a node more than once
// (stale entries are skipped), 64-bit sums, no early stop, no shared state.
struct ReferenceTree {
    std::vector<std::uint64_t> distance;
    // The arc by which each reached node other than the source is reached.
    std::vector<std::uint32_t> parentArc;
};

//
// Under `changes` closed arcs are not taken, slowed ones weigh what the
// changes say, and a node farther than Graph::maxPathWeight counts as not
// reached, as for the searches (whose sums are exact up to there).
inline ReferenceTree referenceTree(const Graph::RoadGraph& graph, Graph::Metric metric,
                                   std::uint32_t source, const ArcChanges& changes = {}) {
    const auto weights = graph.weights(metric);
    const int changed = ArcChanges::index(metric);
    const std::uint64_t farthest =
        changes.empty() ? referenceUnreachable - 1 : Graph::maxPathWeight;
    ReferenceTree tree{std::vector<std::uint64_t>(graph.numNodes(), referenceUnreachable),
                       std::vector<std::uint32_t>(graph.numNodes(), 0)};
    std::vector<std::uint64_t>& distance = tree.distance;
    using Entry = std::pair<std::uint64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    distance[source] = 0;
    queue.push({0, source});
    while (!queue.empty()) {
        const auto [nodeDistance, node] = queue.top();
        queue.pop();
        if (nodeDistance != distance[node])
            continue;
        for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
            const std::uint32_t head = graph.head(arc);
            const Distance weight = changes.weight(arc, changed, weights[arc]);
            if (weight == ArcChanges::closed && !changes.empty())
                continue;
            const std::uint64_t candidate = nodeDistance + weight;
            if (candidate < distance[head] && candidate <= farthest) {
                distance[head] = candidate;
                tree.parentArc[head] = arc;
                queue.push({candidate, head});
            }
        }
    }
    return tree;
}

// The distances of referenceTree.
inline std::vector<std::uint64_t> referenceDistances(const Graph::RoadGraph& graph,
                                                     Graph::Metric metric, std::uint32_t source,
                                                     const ArcChanges& changes = {}) {
    return referenceTree(graph, metric, source, changes).distance;
}

} // namespace Routing
