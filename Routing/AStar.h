#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ArcPrefetch.h"
#include "Routing/Distance.h"
#include "Routing/GreatCirclePotential.h"
#include "Routing/Path.h"
#include "Routing/PathReconstruction.h"
#include "Routing/QueryStatus.h"
#include "Routing/TimestampedArray.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Routing {

// The bound A* steers by, for the great circle. Another potential (the
// landmarks' one, say) overloads it for its own type, found by its namespace.
inline Distance lowerBound(const GreatCirclePotential& potential, const Graph::RoadGraph& graph,
                           std::uint32_t node, std::uint32_t target) {
    return potential(graph.position(node), graph.position(target));
}

// A*: Dijkstra's search ordered by distance from the source plus a lower
// bound on the distance to the target (`Potential`: the great circle to it,
// see GreatCirclePotential, or landmarks, see LandmarkPotential), so that it
// settles mainly the nodes towards the target. It stops when the target is
// settled; with a bound that never overestimates, its distance is then the
// shortest. A node whose distance improves after it was settled is queued
// again, so exactness does not rest on the bound being consistent as well.
template <typename Potential> class BasicAStar {
public:
    // For a potential made from the graph alone.
    template <typename P = Potential, typename = std::enable_if_t<std::is_constructible<
                                          P, const Graph::RoadGraph&, Graph::Metric>::value>>
    BasicAStar(const Graph::RoadGraph& graph, Graph::Metric metric)
        : BasicAStar(graph, metric, Potential(graph, metric)) {}

    BasicAStar(const Graph::RoadGraph& graph, Graph::Metric metric, Potential potential)
        : graph(graph), weights(graph.weights(metric)), potential(potential),
          labels(graph.numNodes()), queue(graph.numNodes()) {}

    // Keeps every settled node, in settle order, for settledNodes().
    void recordSettledNodes(bool record) { recordSettled = record; }

    // Searches from `source` to `target`, settling at most `maxSettled` nodes
    // (0: no limit).
    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0) {
        ORVANE_ASSERT(source < graph.numNodes() && target < graph.numNodes(),
                      "source " << source << " or target " << target << " beyond "
                                << graph.numNodes() << " nodes");
        labels.reset();
        queue.clear();
        settled.clear();
        settledCount = 0;
        this->source = source;
        this->target = target;
        status = search(maxSettled);
        return status;
    }

    QueryStatus lastStatus() const { return status; }

    Distance distance() const {
        return status == QueryStatus::Found ? labels[target].distance : infiniteDistance;
    }

    Path path() const {
        Path path;
        if (status == QueryStatus::Found)
            appendForwardTreePath(
                graph, source, target, [&](std::uint32_t node) { return labels[node].parentArc; },
                path);
        return path;
    }

    // Settle operations: a node queued again after its distance improved
    // counts each time.
    std::uint32_t numSettled() const { return settledCount; }
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }

private:
    struct Label {
        Distance distance;
        std::uint32_t parentArc;
        // Kept, since a bound costs more than the rest of a relaxation.
        Distance toTarget;
    };

    QueryStatus search(std::uint32_t maxSettled) {
        const std::uint32_t* firstOut = graph.arrays().firstOut.data();
        const std::uint32_t* head = graph.arrays().head.data();
        const std::uint32_t* weight = weights.data();
        const Distance sourceToTarget = lowerBound(potential, graph, source, target);
        labels.set(source, Label{0, 0, sourceToTarget});
        queue.push(source, sourceToTarget);
        while (!queue.empty()) {
            const std::uint32_t node = queue.pop().id;
            const Distance nodeDistance = labels[node].distance;
            ++settledCount;
            if (recordSettled)
                settled.push_back(node);
            if (node == target)
                return QueryStatus::Found;
            if (settledCount == maxSettled)
                return QueryStatus::LimitReached;
            prefetchArcsOfNextNodes(queue, firstOut, head, weight);
            const std::uint32_t endArc = firstOut[node + 1];
            for (std::uint32_t arc = firstOut[node]; arc < endArc; ++arc) {
                const std::uint32_t next = head[arc];
                const std::uint64_t candidate = std::uint64_t{nodeDistance} + weight[arc];
                Label* label = labels.find(next);
                if (label == nullptr) {
                    __builtin_prefetch(firstOut + next);
                    const Distance toTarget = lowerBound(potential, graph, next, target);
                    const std::uint64_t key = candidate + toTarget;
                    ORVANE_ASSERT(key < infiniteDistance,
                                  "distance " << key << " overflows at node " << next);
                    labels.set(next, Label{static_cast<Distance>(candidate), arc, toTarget});
                    queue.push(next, static_cast<Distance>(key));
                } else if (candidate < label->distance) {
                    label->distance = static_cast<Distance>(candidate);
                    label->parentArc = arc;
                    queue.pushOrDecrease(next, static_cast<Distance>(candidate + label->toTarget));
                }
            }
        }
        return QueryStatus::Unreachable;
    }

    const Graph::RoadGraph& graph;
    const ArrayView<std::uint32_t> weights;
    const Potential potential;
    TimestampedArray<Label> labels;
    AddressableHeap<Distance> queue;
    std::vector<std::uint32_t> settled;
    std::uint32_t settledCount = 0;
    bool recordSettled = false;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    QueryStatus status = QueryStatus::Unreachable;
};

using AStar = BasicAStar<GreatCirclePotential>;

} // namespace Routing
