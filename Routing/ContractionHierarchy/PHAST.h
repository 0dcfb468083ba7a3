#pragma once

#include "Routing/AddressableHeap.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Routing/Distance.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Routing {

// PHAST: the distances from one source to every node over a contraction
// hierarchy. An upward search from the source settles the nodes above it;
// then one sweep over all nodes from the highest rank down pulls each
// node's distance over its arcs from higher nodes, whose distances are final
// by then. Every shortest path in a hierarchy climbs and then descends, so
// the sweep gives every node its distance, in a linear scan over the
// downward arcs instead of a queue over the graph.
//
// Distances are kept by rank, the order of the sweep.
class PHAST {
public:
    explicit PHAST(const ContractionHierarchy& hierarchy)
        : hierarchy(hierarchy), arrays(hierarchy.arrays()),
          distanceByRank(hierarchy.numNodes(), infiniteDistance), queue(hierarchy.numNodes()) {}

    // Distances from `source` (a graph node id) to every node.
    void run(std::uint32_t source) {
        ORVANE_ASSERT(source < hierarchy.numNodes(),
                      "source " << source << " beyond " << hierarchy.numNodes() << " nodes");
        std::fill(distanceByRank.begin(), distanceByRank.end(), infiniteDistance);
        upward(arrays.rankOfNode[source]);
        sweep();
    }

    // Nodes the upward search settled.
    std::uint32_t numUpwardSettled() const { return upwardSettled; }

    // Infinite for a node that the source does not reach.
    Distance distance(std::uint32_t node) const { return distanceByRank[arrays.rankOfNode[node]]; }
    const std::vector<Distance>& distancesByRank() const { return distanceByRank; }

private:
    void upward(std::uint32_t sourceRank) {
        const std::uint32_t* upFirst = arrays.upFirst.data();
        const HierarchyArc* up = arrays.up.data();
        Distance* distance = distanceByRank.data();
        upwardSettled = 0;
        queue.clear();
        distance[sourceRank] = 0;
        queue.push(sourceRank, 0);
        while (!queue.empty()) {
            const auto entry = queue.pop();
            ++upwardSettled;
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

    void sweep() {
        const std::uint32_t* downFirst = arrays.downFirst.data();
        const HierarchyArc* down = arrays.down.data();
        Distance* distance = distanceByRank.data();
        for (std::uint32_t rank = hierarchy.numNodes(); rank-- > 0;) {
            // 64 bits: an unreached tail adds its weight to infinity.
            std::uint64_t best = distance[rank];
            const std::uint32_t end = downFirst[rank + 1];
            for (std::uint32_t arc = downFirst[rank]; arc < end; ++arc)
                best = std::min(best, std::uint64_t{distance[down[arc].node]} + down[arc].weight);
            distance[rank] = static_cast<Distance>(best);
        }
    }

    const ContractionHierarchy& hierarchy;
    const ContractionHierarchy::Views& arrays;
    std::vector<Distance> distanceByRank;
    AddressableHeap<Distance> queue;
    std::uint32_t upwardSettled = 0;
};

} // namespace Routing
