#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ArcPrefetch.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/PathReconstruction.h"
#include "Routing/QueryStatus.h"
#include "Routing/TimestampedArray.h"

#include <cstdint>
#include <vector>

namespace Routing {

// Point-to-point Dijkstra: settles nodes in order of their distance from the
// source and stops when the target is settled. The query object owns its
// labels and queue, sized for the graph and reset in constant time, so one
// object answers any number of queries; the graph is only read.
class Dijkstra {
public:
    Dijkstra(const Graph::RoadGraph& graph, Graph::Metric metric)
        : graph(graph), weights(graph.weights(metric)), labels(graph.numNodes()),
          queue(graph.numNodes()) {}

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

    // The length of the shortest path of the last run, if found.
    Distance distance() const {
        return status == QueryStatus::Found ? labels[target].distance : infiniteDistance;
    }

    // The shortest path of the last run; empty unless found.
    Path path() const {
        Path path;
        if (status == QueryStatus::Found)
            appendForwardTreePath(
                graph, source, target, [&](std::uint32_t node) { return labels[node].parentArc; },
                path);
        return path;
    }

    std::uint32_t numSettled() const { return settledCount; }
    // Empty unless recording was asked for.
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }

private:
    struct Label {
        Distance distance;
        std::uint32_t parentArc;
    };

    QueryStatus search(std::uint32_t maxSettled) {
        // Raw arrays in the loop: the views check every index.
        const std::uint32_t* firstOut = graph.arrays().firstOut.data();
        const std::uint32_t* head = graph.arrays().head.data();
        const std::uint32_t* weight = weights.data();

        labels.set(source, Label{0, 0});
        queue.push(source, 0);
        while (!queue.empty()) {
            const auto entry = queue.pop();
            const std::uint32_t node = entry.id;
            const Distance nodeDistance = entry.key;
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
                    ORVANE_ASSERT(candidate < infiniteDistance,
                                  "distance " << candidate << " overflows at node " << next);
                    __builtin_prefetch(firstOut + next);
                    labels.set(next, Label{static_cast<Distance>(candidate), arc});
                    queue.push(next, static_cast<Distance>(candidate));
                } else if (candidate < label->distance) {
                    *label = Label{static_cast<Distance>(candidate), arc};
                    queue.decreaseKey(next, static_cast<Distance>(candidate));
                }
            }
        }
        return QueryStatus::Unreachable;
    }

    const Graph::RoadGraph& graph;
    const ArrayView<std::uint32_t> weights;
    TimestampedArray<Label> labels;
    AddressableHeap<Distance> queue;
    std::vector<std::uint32_t> settled;
    std::uint32_t settledCount = 0;
    bool recordSettled = false;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    QueryStatus status = QueryStatus::Unreachable;
};

} // namespace Routing
