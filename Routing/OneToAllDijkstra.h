#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ArcPrefetch.h"
#include "Routing/Distance.h"
#include "Routing/TimestampedArray.h"
#include "Utilities/Assert.h"

#include <cstdint>
#include <vector>

namespace Routing {

enum class SearchDirection {
    // Distances from the source along forward arcs.
    Forward,
    // Distances to the source: the search runs over the reverse arcs.
    Backward,
};

// Dijkstra without a target: settles every node within `budget` of the
// source, in order of distance, and keeps each one's distance and the node
// it was reached from (its parent in the shortest-path tree). Landmark
// distances, one-to-all isochrones and the reference for PHAST are made of
// it. Reset in constant time, so one object serves many sources.
class OneToAllDijkstra {
public:
    OneToAllDijkstra(const Graph::RoadGraph& graph, Graph::Metric metric,
                     SearchDirection direction = SearchDirection::Forward)
        : graph(graph), weights(graph.weights(metric)), direction(direction),
          labels(graph.numNodes()), queue(graph.numNodes()) {}

    // Settles every node whose distance is at most `budget`; returns how many.
    std::uint32_t run(std::uint32_t source, Distance budget = infiniteDistance) {
        ORVANE_ASSERT(source < graph.numNodes(),
                      "source " << source << " beyond " << graph.numNodes() << " nodes");
        labels.reset();
        queue.clear();
        settled.clear();
        this->source = source;
        if (direction == SearchDirection::Forward)
            search<SearchDirection::Forward>(budget);
        else
            search<SearchDirection::Backward>(budget);
        return static_cast<std::uint32_t>(settled.size());
    }

    std::uint32_t sourceNode() const { return source; }
    // The settled nodes in settle order: by distance, the source first.
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }
    std::uint32_t numSettled() const { return static_cast<std::uint32_t>(settled.size()); }

    // Infinite for a node beyond the budget or not reached at all. Nodes
    // reached but beyond the budget count as not reached.
    Distance distance(std::uint32_t node) const {
        const Label* label = labels.find(node);
        return label != nullptr && label->settled ? label->distance : infiniteDistance;
    }
    // The node before `node` on its shortest path from the source (after it,
    // searching backwards); the source is its own parent. `node` must be
    // settled.
    std::uint32_t parent(std::uint32_t node) const { return labels[node].parent; }

private:
    struct Label {
        Distance distance;
        std::uint32_t parent;
        bool settled;
    };

    template <SearchDirection dir> void search(Distance budget) {
        const auto& arrays = graph.arrays();
        const bool forward = dir == SearchDirection::Forward;
        const std::uint32_t* first =
            forward ? arrays.firstOut.data() : arrays.reverseFirstOut.data();
        const std::uint32_t* other = forward ? arrays.head.data() : arrays.reverseTail.data();
        const std::uint32_t* reverseArc = arrays.reverseArc.data();
        const std::uint32_t* weight = weights.data();

        labels.set(source, Label{0, source, false});
        queue.push(source, 0);
        while (!queue.empty() && queue.minKey() <= budget) {
            const auto entry = queue.pop();
            const std::uint32_t node = entry.id;
            const Distance nodeDistance = entry.key;
            labels[node].settled = true;
            settled.push_back(node);
            if (forward)
                prefetchArcsOfNextNodes(queue, first, other, weight);
            const std::uint32_t end = first[node + 1];
            for (std::uint32_t arc = first[node]; arc < end; ++arc) {
                const std::uint32_t next = other[arc];
                const std::uint64_t candidate =
                    std::uint64_t{nodeDistance} + weight[forward ? arc : reverseArc[arc]];
                Label* label = labels.find(next);
                if (label == nullptr) {
                    ORVANE_ASSERT(candidate < infiniteDistance,
                                  "distance " << candidate << " overflows at node " << next);
                    labels.set(next, Label{static_cast<Distance>(candidate), node, false});
                    queue.push(next, static_cast<Distance>(candidate));
                } else if (candidate < label->distance) {
                    label->distance = static_cast<Distance>(candidate);
                    label->parent = node;
                    queue.decreaseKey(next, static_cast<Distance>(candidate));
                }
            }
        }
    }

    const Graph::RoadGraph& graph;
    const ArrayView<std::uint32_t> weights;
    const SearchDirection direction;
    TimestampedArray<Label> labels;
    AddressableHeap<Distance> queue;
    std::vector<std::uint32_t> settled;
    std::uint32_t source = 0;
};

} // namespace Routing
