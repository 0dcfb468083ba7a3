#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Dijkstra.h"
#include "Routing/Distance.h"
#include "Routing/SearchDirection.h"
#include "Routing/WorkspaceMemory.h"
#include "Utilities/ArrayView.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Routing {

// Dijkstra to all nodes with a workspace of its own, for a program that
// runs one search at a time (landmark selection, tests, benchmarks): settles
// every node within `budget` of the source, in order of distance, and keeps
// each one's distance and the node it was reached from (its parent in the
// shortest-path tree). The search is Dijkstra's runFromSource; a server's
// plug-in keeps a Dijkstra::Workspace per slot instead.
class OneToAllDijkstra {
public:
    OneToAllDijkstra(const Graph::RoadGraph& graph, Graph::Metric metric,
                     SearchDirection direction = SearchDirection::Forward)
        : graph(graph), direction(direction), query(graph, metric, direction),
          workspace(graph, memory) {
        workspace.recordSettledNodes(true);
    }

    // Settles every node whose distance is at most `budget`; returns how many.
    std::uint32_t run(std::uint32_t source, Distance budget = infiniteDistance) {
        query.runFromSource(workspace, source, 0, budget);
        return workspace.numSettled();
    }

    std::uint32_t sourceNode() const { return workspace.source(); }
    // The settled nodes in settle order: by distance, the source first.
    ArrayView<std::uint32_t> settledNodes() const { return workspace.settledNodes(); }
    std::uint32_t numSettled() const { return workspace.numSettled(); }

    // Infinite for a node beyond the budget or not reached at all. Nodes
    // reached but beyond the budget count as not reached.
    Distance distance(std::uint32_t node) const { return query.distanceOf(workspace, node); }
    // The node before `node` on its shortest path from the source (after it,
    // searching backwards); the source is its own parent. `node` must be
    // settled.
    std::uint32_t parent(std::uint32_t node) {
        if (node == workspace.source())
            return node;
        if (arcEnds.empty())
            arcEnds = otherEnds();
        return arcEnds[query.parentArcOf(workspace, node)];
    }

private:
    // The node each arc of the search leaves (forward: the tail; backward:
    // the node the reverse arc enters), made once for the first parent asked
    // for: a whole tree's parents by bisection would take as long as the
    // search.
    std::vector<std::uint32_t> otherEnds() const {
        const auto& arrays = graph.arrays();
        const ArrayView<std::uint32_t> first =
            direction == SearchDirection::Forward ? arrays.firstOut : arrays.reverseFirstOut;
        std::vector<std::uint32_t> ends(graph.numArcs());
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node)
            std::fill(ends.begin() + first[node], ends.begin() + first[node + 1], node);
        return ends;
    }

    const Graph::RoadGraph& graph;
    const SearchDirection direction;
    const Dijkstra query;
    // Before the workspace, which takes its arrays from it.
    WorkspaceMemory memory;
    Dijkstra::Workspace workspace;
    std::vector<std::uint32_t> arcEnds;
};

} // namespace Routing
