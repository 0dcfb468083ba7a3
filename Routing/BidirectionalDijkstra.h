#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ArcChanges.h"
#include "Routing/ArcPrefetch.h"
#include "Routing/Distance.h"
#include "Routing/HeapPositions.h"
#include "Routing/Path.h"
#include "Routing/PathReconstruction.h"
#include "Routing/QueryStatus.h"
#include "Routing/SearchRecord.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cstdint>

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
// that node.) The query only reads the graph; its state is a Workspace.
class BidirectionalDijkstra {
    struct Label {
        Distance distance;
        // A forward arc in the forward search, a reverse arc in the backward one.
        std::uint32_t parentArc;
        // In the search's queue (see PositionsInLabels).
        std::uint32_t queuePosition;
    };
    struct QueuePosition {
        template <typename L> auto& operator()(L& label) const { return label.queuePosition; }
    };

    struct Search {
        Search(std::uint32_t numNodes, WorkspaceMemory& memory)
            : labels(numNodes, memory),
              queue(memory, PositionsInLabels<Label, QueuePosition>(labels, QueuePosition())) {}
        void reset() {
            labels.reset();
            queue.clear();
        }
        Distance minKey() const { return queue.empty() ? infiniteDistance : queue.minKey(); }

        TimestampedArray<Label> labels;
        AddressableHeap<Distance, PositionsInLabels<Label, QueuePosition>> queue;
    };

public:
    // Both searches' labels and queues; the settled nodes of both, in
    // settle order.
    class Workspace : public SearchRecord {
    public:
        Workspace(const Graph::RoadGraph& graph, WorkspaceMemory& memory)
            : SearchRecord(2 * std::size_t{graph.numNodes()}, memory),
              forward(graph.numNodes(), memory), backward(graph.numNodes(), memory) {}

    private:
        friend class BidirectionalDijkstra;
        Search forward;
        Search backward;
        Distance best = infiniteDistance;
        std::uint32_t meeting = 0;
    };

    BidirectionalDijkstra(const Graph::RoadGraph& graph, Graph::Metric metric)
        : graph(graph), metric(metric), weights(graph.weights(metric)) {}

    // Searches between `source` and `target`, settling at most `maxSettled`
    // nodes in both searches together (0: no limit).
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled = 0) const {
        return start(workspace, source, target, maxSettled, GraphWeights());
    }

    // The same with some arcs closed or slowed (see ArcChanges); the
    // backward search weighs a reverse arc as its forward arc.
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled, const ArcChanges& changes) const {
        if (changes.empty())
            return run(workspace, source, target, maxSettled);
        return start(workspace, source, target, maxSettled, ChangedWeights(changes, metric));
    }

    Distance distance(const Workspace& workspace) const {
        return workspace.found() ? workspace.best : infiniteDistance;
    }

    // The shortest path of the last run; empty unless found.
    Path path(const Workspace& workspace) const {
        Path found;
        path(workspace, found);
        return found;
    }
    // The same into `path`, whose vectors keep their memory: a run that
    // was given enough allocates nothing.
    void path(const Workspace& workspace, Path& path) const {
        path.nodes.clear();
        path.arcs.clear();
        if (!workspace.found())
            return;
        appendForwardTreePath(
            graph, workspace.source(), workspace.meeting,
            [&](std::uint32_t node) { return workspace.forward.labels[node].parentArc; }, path);
        appendBackwardTreePath(
            graph, workspace.meeting, workspace.target(),
            [&](std::uint32_t node) { return workspace.backward.labels[node].parentArc; }, path);
    }

private:
    template <typename Weigh>
    QueryStatus start(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                      std::uint32_t maxSettled, Weigh weigh) const {
        workspace.begin(graph.numNodes(), source, target);
        workspace.forward.reset();
        workspace.backward.reset();
        workspace.best = infiniteDistance;
        return workspace.end(search(workspace, maxSettled, weigh));
    }

    template <typename Weigh>
    QueryStatus search(Workspace& workspace, std::uint32_t maxSettled, Weigh weigh) const {
        Search& forward = workspace.forward;
        Search& backward = workspace.backward;
        forward.labels.set(workspace.source(), Label{0, 0, 0});
        forward.queue.push(workspace.source(), 0);
        backward.labels.set(workspace.target(), Label{0, 0, 0});
        backward.queue.push(workspace.target(), 0);
        if (workspace.source() == workspace.target()) {
            workspace.best = 0;
            workspace.meeting = workspace.source();
        }
        const auto& arrays = graph.arrays();
        for (;;) {
            const std::uint64_t forwardMin = forward.minKey();
            const std::uint64_t backwardMin = backward.minKey();
            // An empty queue has an infinite minimum: that side has settled
            // everything it reaches, and each of its arcs has been offered.
            if (forwardMin + backwardMin >= workspace.best)
                return workspace.best == infiniteDistance ? QueryStatus::Unreachable
                                                          : QueryStatus::Found;
            if (workspace.limitReached(maxSettled))
                return QueryStatus::LimitReached;
            if (forwardMin <= backwardMin)
                settleNext(workspace, forward, backward, arrays.firstOut.data(), arrays.head.data(),
                           nullptr, weigh);
            else
                settleNext(workspace, backward, forward, arrays.reverseFirstOut.data(),
                           arrays.reverseTail.data(), arrays.reverseArc.data(), weigh);
        }
    }

    // Settles the next node of `search` and relaxes its arcs; `weightOf`
    // maps the arc ids of the reverse arrays to the forward arcs holding their
    // weights, and is null for the forward search.
    template <typename Weigh>
    void settleNext(Workspace& workspace, Search& search, const Search& other,
                    const std::uint32_t* firstArc, const std::uint32_t* otherEnd,
                    const std::uint32_t* weightOf, Weigh weigh) const {
        const auto entry = search.queue.pop();
        const std::uint32_t node = entry.id;
        const Distance nodeDistance = entry.key;
        workspace.settle(node);
        const std::uint32_t* weight = weights.data();
        // For the backward search the "weights" prefetched are the arc ids
        // that lead to them.
        prefetchArcsOfNextNodes(search.queue, firstArc, otherEnd,
                                weightOf == nullptr ? weight : weightOf);
        const std::uint32_t endArc = firstArc[node + 1];
        for (std::uint32_t arc = firstArc[node]; arc < endArc; ++arc) {
            const std::uint32_t next = otherEnd[arc];
            const std::uint32_t forwardArc = weightOf == nullptr ? arc : weightOf[arc];
            const Distance arcWeight = weigh(forwardArc, weight[forwardArc]);
            const std::uint64_t candidate = std::uint64_t{nodeDistance} + arcWeight;
            if constexpr (Weigh::changed) {
                if (arcWeight == ArcChanges::closed || candidate > Graph::maxPathWeight)
                    continue;
            }
            Label* label = search.labels.find(next);
            if (label == nullptr) {
                ORVANE_ASSERT(candidate < infiniteDistance,
                              "distance " << candidate << " overflows at node " << next);
                __builtin_prefetch(firstArc + next);
                search.labels.set(next, Label{static_cast<Distance>(candidate), arc, 0});
                search.queue.push(next, static_cast<Distance>(candidate));
            } else if (candidate < label->distance) {
                label->distance = static_cast<Distance>(candidate);
                label->parentArc = arc;
                search.queue.decreaseKey(next, static_cast<Distance>(candidate));
            } else {
                continue;
            }
            if (const Label* otherLabel = other.labels.find(next)) {
                const std::uint64_t through = candidate + otherLabel->distance;
                // Under changes a route beyond the exact sums is none, as
                // for the one-sided searches.
                if (through < workspace.best &&
                    (!Weigh::changed || through <= Graph::maxPathWeight)) {
                    workspace.best = static_cast<Distance>(through);
                    workspace.meeting = next;
                }
            }
        }
    }

    const Graph::RoadGraph& graph;
    const Graph::Metric metric;
    const ArrayView<std::uint32_t> weights;
};

} // namespace Routing
