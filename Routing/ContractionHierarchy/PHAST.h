#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Routing/Distance.h"
#include "Routing/WorkspaceMemory.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <cstdint>

namespace Routing {

// PHAST: the distances from one source to every node over a contraction
// hierarchy. An upward search from the source settles the nodes above it;
// then one sweep over all nodes from the highest rank down pulls each
// node's distance over its arcs from higher nodes, whose distances are final
// by then. Every shortest path in a hierarchy climbs and then descends, so
// the sweep gives every node its distance, in a linear scan over the
// downward arcs instead of a queue over the graph. A core (see
// ContractionHierarchy) is searched by the upward search as Dijkstra over
// its arcs both ways; a shortest path to a core node never descends, so its
// distances are final before the sweep, which starts below it.
//
// The query only reads the hierarchy and keeps its state in a Workspace
// that the caller gives each run, as the other queries do.
class PHAST {
public:
    // The distances, kept by rank (the order of the sweep), and the upward
    // search's queue, of one run at a time. The sweep writes every distance,
    // so a run sets them all first and trusts nothing a killed run left.
    class Workspace {
    public:
        Workspace(const Graph::RoadGraph& graph, WorkspaceMemory& memory)
            : numNodes(graph.numNodes()), distanceByRank(memory.take<Distance>(numNodes)),
              queue(numNodes, memory) {}

        // Nodes the upward search of the last run settled.
        std::uint32_t numUpwardSettled() const { return upwardSettled; }

    private:
        friend class PHAST;
        std::uint32_t numNodes;
        Distance* distanceByRank;
        AddressableHeap<Distance> queue;
        std::uint32_t upwardSettled = 0;
    };

    explicit PHAST(const ContractionHierarchy& hierarchy)
        : hierarchy(&hierarchy), arrays(&hierarchy.arrays()) {}

    // Distances from `source` (a graph node id) to every node.
    void run(Workspace& workspace, std::uint32_t source) const {
        const std::uint32_t n = hierarchy->numNodes();
        ORVANE_ASSERT(source < n, "source " << source << " beyond " << n << " nodes");
        ORVANE_ASSERT(workspace.numNodes == n,
                      "a workspace of " << workspace.numNodes << " nodes for " << n);
        std::fill(workspace.distanceByRank, workspace.distanceByRank + n, infiniteDistance);
        upward(workspace, arrays->rankOfNode[source]);
        sweep(workspace);
    }

    // Infinite for a node that the source does not reach.
    Distance distance(const Workspace& workspace, std::uint32_t node) const {
        return workspace.distanceByRank[arrays->rankOfNode[node]];
    }

private:
    void upward(Workspace& workspace, std::uint32_t sourceRank) const {
        const std::uint32_t* upFirst = arrays->upFirst.data();
        const HierarchyArc* up = arrays->up.data();
        Distance* distance = workspace.distanceByRank;
        AddressableHeap<Distance>& queue = workspace.queue;
        workspace.upwardSettled = 0;
        queue.clear();
        distance[sourceRank] = 0;
        queue.push(sourceRank, 0);
        while (!queue.empty()) {
            const auto entry = queue.pop();
            ++workspace.upwardSettled;
            const std::uint32_t end = upFirst[entry.id + 1];
            for (std::uint32_t arc = upFirst[entry.id]; arc < end; ++arc) {
                const std::uint32_t next = up[arc].node;
                const std::uint64_t candidate = std::uint64_t{entry.key} + up[arc].weight;
                if (candidate < distance[next]) {
                    distance[next] = static_cast<Distance>(candidate);
                    queue.pushOrDecrease(next, static_cast<Distance>(candidate));
                }
            }
        }
    }

    void sweep(Workspace& workspace) const {
        const std::uint32_t* downFirst = arrays->downFirst.data();
        const HierarchyArc* down = arrays->down.data();
        Distance* distance = workspace.distanceByRank;
        for (std::uint32_t rank = hierarchy->coreFirst(); rank-- > 0;) {
            // 64 bits: an unreached tail adds its weight to infinity.
            std::uint64_t best = distance[rank];
            const std::uint32_t end = downFirst[rank + 1];
            for (std::uint32_t arc = downFirst[rank]; arc < end; ++arc)
                best = std::min(best, std::uint64_t{distance[down[arc].node]} + down[arc].weight);
            distance[rank] = static_cast<Distance>(best);
        }
    }

    const ContractionHierarchy* hierarchy;
    const ContractionHierarchy::Views* arrays;
};

} // namespace Routing
