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

// Bidirectional Dijkstra: a forward search from the source and a backward
// search from the target over the reverse arcs, each step settling the node
// of least distance of either queue. Every arc that reaches a node labelled
// by the other search offers a path; the best one so far is the answer once
// the two queues' least distances add up to at least its length: every node
// of a shorter path lies nearer to the source than the forward minimum or
// nearer to the target than the backward one, so it is settled on that
// side, and the arc where the path passes from forward-settled to
// backward-settled nodes has already offered it. (Stopping when one node is
// settled by both sides is wrong: the shortest path need not pass through
// that node.)
class BidirectionalDijkstra {
public:
    BidirectionalDijkstra(const Graph::RoadGraph& graph, Graph::Metric metric)
        : graph(graph), weights(graph.weights(metric)), forward(graph.numNodes()),
          backward(graph.numNodes()) {}

    // Keeps every settled node of both searches, in settle order, for
    // settledNodes().
    void recordSettledNodes(bool record) { recordSettled = record; }

    // Searches between `source` and `target`, settling at most `maxSettled`
    // nodes in both searches together (0: no limit).
    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0) {
        ORVANE_ASSERT(source < graph.numNodes() && target < graph.numNodes(),
                      "source " << source << " or target " << target << " beyond "
                                << graph.numNodes() << " nodes");
        forward.reset();
        backward.reset();
        settled.clear();
        settledCount = 0;
        this->source = source;
        this->target = target;
        best = infiniteDistance;
        status = search(maxSettled);
        return status;
    }

    QueryStatus lastStatus() const { return status; }

    Distance distance() const { return status == QueryStatus::Found ? best : infiniteDistance; }

    Path path() const {
        Path path;
        if (status != QueryStatus::Found)
            return path;
        appendForwardTreePath(
            graph, source, meeting,
            [&](std::uint32_t node) { return forward.labels[node].parentArc; }, path);
        appendBackwardTreePath(
            graph, meeting, target,
            [&](std::uint32_t node) { return backward.labels[node].parentArc; }, path);
        return path;
    }

    // Nodes settled by either search.
    std::uint32_t numSettled() const { return settledCount; }
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }

private:
    struct Label {
        Distance distance;
        // A forward arc in the forward search, a reverse arc in the backward one.
        std::uint32_t parentArc;
    };

    struct Search {
        explicit Search(std::uint32_t numNodes) : labels(numNodes), queue(numNodes) {}
        void reset() {
            labels.reset();
            queue.clear();
        }
        Distance minKey() const { return queue.empty() ? infiniteDistance : queue.minKey(); }

        TimestampedArray<Label> labels;
        AddressableHeap<Distance> queue;
    };

    QueryStatus search(std::uint32_t maxSettled) {
        forward.labels.set(source, Label{0, 0});
        forward.queue.push(source, 0);
        backward.labels.set(target, Label{0, 0});
        backward.queue.push(target, 0);
        if (source == target) {
            best = 0;
            meeting = source;
        }
        const auto& arrays = graph.arrays();
        for (;;) {
            const std::uint64_t forwardMin = forward.minKey();
            const std::uint64_t backwardMin = backward.minKey();
            // An empty queue has an infinite minimum: that side has settled
            // everything it reaches, and each of its arcs has been offered.
            if (forwardMin + backwardMin >= best)
                return best == infiniteDistance ? QueryStatus::Unreachable : QueryStatus::Found;
            if (settledCount == maxSettled && maxSettled != 0)
                return QueryStatus::LimitReached;
            if (forwardMin <= backwardMin)
                settleNext(forward, backward, arrays.firstOut.data(), arrays.head.data(), nullptr);
            else
                settleNext(backward, forward, arrays.reverseFirstOut.data(),
                           arrays.reverseTail.data(), arrays.reverseArc.data());
        }
    }

    // Settles the next node of `search` and relaxes its arcs; `weightOf`
    // maps the arc ids of the reverse arrays to the forward arcs holding their
    // weights, and is null for the forward search.
    void settleNext(Search& search, const Search& other, const std::uint32_t* firstArc,
                    const std::uint32_t* otherEnd, const std::uint32_t* weightOf) {
        const auto entry = search.queue.pop();
        const std::uint32_t node = entry.id;
        const Distance nodeDistance = entry.key;
        ++settledCount;
        if (recordSettled)
            settled.push_back(node);
        const std::uint32_t* weight = weights.data();
        // For the backward search the "weights" prefetched are the arc ids
        // that lead to them.
        prefetchArcsOfNextNodes(search.queue, firstArc, otherEnd,
                                weightOf == nullptr ? weight : weightOf);
        const std::uint32_t endArc = firstArc[node + 1];
        for (std::uint32_t arc = firstArc[node]; arc < endArc; ++arc) {
            const std::uint32_t next = otherEnd[arc];
            const std::uint64_t candidate =
                std::uint64_t{nodeDistance} + weight[weightOf == nullptr ? arc : weightOf[arc]];
            Label* label = search.labels.find(next);
            if (label == nullptr) {
                ORVANE_ASSERT(candidate < infiniteDistance,
                              "distance " << candidate << " overflows at node " << next);
                __builtin_prefetch(firstArc + next);
                search.labels.set(next, Label{static_cast<Distance>(candidate), arc});
                search.queue.push(next, static_cast<Distance>(candidate));
            } else if (candidate < label->distance) {
                *label = Label{static_cast<Distance>(candidate), arc};
                search.queue.decreaseKey(next, static_cast<Distance>(candidate));
            } else {
                continue;
            }
            if (const Label* otherLabel = other.labels.find(next)) {
                const std::uint64_t through = candidate + otherLabel->distance;
                if (through < best) {
                    best = static_cast<Distance>(through);
                    meeting = next;
                }
            }
        }
    }

    const Graph::RoadGraph& graph;
    const ArrayView<std::uint32_t> weights;
    Search forward;
    Search backward;
    std::vector<std::uint32_t> settled;
    std::uint32_t settledCount = 0;
    bool recordSettled = false;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    Distance best = infiniteDistance;
    std::uint32_t meeting = 0;
    QueryStatus status = QueryStatus::Unreachable;
};

} // namespace Routing
