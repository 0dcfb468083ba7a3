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
#include "Routing/SearchDirection.h"
#include "Routing/SearchRecord.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cstdint>
#include <type_traits>

namespace Routing {

// The bound of plain Dijkstra: none.
struct ZeroPotential {
    ZeroPotential() = default;
    ZeroPotential(const Graph::RoadGraph&, Graph::Metric) {}
};

// How a search asks a potential for its lower bound on the distance from
// `node` to `target`. A potential type declares its own overload beside it,
// found by its namespace (see GreatCirclePotential, LandmarkPotential).
inline constexpr Distance lowerBound(const ZeroPotential&, const Graph::RoadGraph&, std::uint32_t,
                                     std::uint32_t) {
    return 0;
}

// Dijkstra's search from a source over the forward arcs, ordered by the
// distance from the source plus `Potential`'s lower bound on the distance to
// the target: Dijkstra itself with the zero potential, A* with another. It
// stops when the target is settled; with a bound that never overestimates,
// its distance is then the shortest. A node whose distance improves after
// it was settled is queued again, so exactness does not rest on the bound
// being consistent as well.
//
// The query only reads the graph and keeps its state in a Workspace that
// the caller gives each run: one query object serves any number of runs
// side by side, each with a workspace of its own.
template <typename Potential> class LabelSettingSearch {
    static constexpr bool steered = !std::is_same<Potential, ZeroPotential>::value;

    // Each with the node's position in the queue (see PositionsInLabels).
    struct PlainLabel {
        Distance distance;
        std::uint32_t parentArc;
        std::uint32_t queuePosition;
    };
    struct SteeredLabel {
        Distance distance;
        std::uint32_t parentArc;
        // Kept, since a bound costs more than the rest of a relaxation.
        Distance toTarget;
        std::uint32_t queuePosition;
    };
    using Label = std::conditional_t<steered, SteeredLabel, PlainLabel>;
    struct QueuePosition {
        template <typename L> auto& operator()(L& label) const { return label.queuePosition; }
    };
    using Queue = AddressableHeap<Distance, PositionsInLabels<Label, QueuePosition>>;

public:
    // Labels, queue and the settled nodes of one run at a time.
    class Workspace : public SearchRecord {
    public:
        Workspace(const Graph::RoadGraph& graph, WorkspaceMemory& memory)
            : SearchRecord(graph.numNodes(), memory), labels(graph.numNodes(), memory),
              queue(memory, PositionsInLabels<Label, QueuePosition>(labels, QueuePosition())) {}

    private:
        friend class LabelSettingSearch;
        TimestampedArray<Label> labels;
        Queue queue;
    };

    // For a potential made from the graph alone.
    template <typename P = Potential, typename = std::enable_if_t<std::is_constructible<
                                          P, const Graph::RoadGraph&, Graph::Metric>::value>>
    LabelSettingSearch(const Graph::RoadGraph& graph, Graph::Metric metric)
        : LabelSettingSearch(graph, metric, Potential(graph, metric)) {}

    LabelSettingSearch(const Graph::RoadGraph& graph, Graph::Metric metric, Potential potential)
        : graph(graph), metric(metric), weights(graph.weights(metric)),
          potential(std::move(potential)) {}

    // Dijkstra over the reverse arcs when `direction` is Backward: from the
    // source alone (runFromSource), giving each node's distance to it.
    template <typename P = Potential,
              typename = std::enable_if_t<std::is_same<P, ZeroPotential>::value>>
    LabelSettingSearch(const Graph::RoadGraph& graph, Graph::Metric metric,
                       SearchDirection direction)
        : graph(graph), metric(metric), weights(graph.weights(metric)), potential(),
          backward(direction == SearchDirection::Backward) {}

    const Graph::RoadGraph& roadGraph() const { return graph; }

    // Searches from `source` to `target`, settling at most `maxSettled` nodes
    // (0: no limit).
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled = 0) const {
        ORVANE_ASSERT(!backward, "a backward search runs from its source alone");
        return start(workspace, source, target, maxSettled, infiniteDistance, GraphWeights());
    }

    // The same with some arcs closed or slowed (see ArcChanges).
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled, const ArcChanges& changes) const {
        if (changes.empty())
            return run(workspace, source, target, maxSettled);
        ORVANE_ASSERT(!backward, "a backward search runs from its source alone");
        return start(workspace, source, target, maxSettled, infiniteDistance,
                     ChangedWeights(changes, metric));
    }

    // Dijkstra to all nodes: settles, in order of distance, every node
    // within `budget` of the source, at most `maxSettled` of them (0: no
    // limit). Found once all are settled. Dijkstra only: a bound needs a
    // target.
    template <typename P = Potential,
              typename = std::enable_if_t<std::is_same<P, ZeroPotential>::value>>
    QueryStatus runFromSource(Workspace& workspace, std::uint32_t source,
                              std::uint32_t maxSettled = 0,
                              Distance budget = infiniteDistance) const {
        return start(workspace, source, noTarget, maxSettled, budget, GraphWeights());
    }

    template <typename P = Potential,
              typename = std::enable_if_t<std::is_same<P, ZeroPotential>::value>>
    QueryStatus runFromSource(Workspace& workspace, std::uint32_t source, std::uint32_t maxSettled,
                              Distance budget, const ArcChanges& changes) const {
        if (changes.empty())
            return runFromSource(workspace, source, maxSettled, budget);
        return start(workspace, source, noTarget, maxSettled, budget,
                     ChangedWeights(changes, metric));
    }

    // The length of the shortest path of the last run, if found.
    Distance distance(const Workspace& workspace) const {
        return workspace.found() && workspace.target() != noTarget
                   ? workspace.labels[workspace.target()].distance
                   : infiniteDistance;
    }

    // The distance of a node that the last run settled; infinite for any
    // other.
    Distance distanceOf(const Workspace& workspace, std::uint32_t node) const {
        const Label* label = workspace.labels.find(node);
        return label != nullptr && !workspace.queue.contains(node) ? label->distance
                                                                   : infiniteDistance;
    }

    // The arc by which the last run reached a node it settled (a reverse arc
    // when backward); none for the source.
    std::uint32_t parentArcOf(const Workspace& workspace, std::uint32_t node) const {
        return workspace.labels[node].parentArc;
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
        if (workspace.found() && workspace.target() != noTarget)
            appendForwardTreePath(
                graph, workspace.source(), workspace.target(),
                [&](std::uint32_t node) { return workspace.labels[node].parentArc; }, path);
    }

private:
    static Label makeLabel(std::uint64_t distance, std::uint32_t parentArc, Distance toTarget) {
        if constexpr (steered)
            return Label{static_cast<Distance>(distance), parentArc, toTarget, 0};
        else
            return Label{static_cast<Distance>(distance), parentArc, 0};
    }
    static Distance toTargetOf(const Label& label) {
        if constexpr (steered)
            return label.toTarget;
        else
            return 0;
    }

    template <typename Weigh>
    QueryStatus start(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                      std::uint32_t maxSettled, Distance budget, Weigh weigh) const {
        workspace.begin(graph.numNodes(), source, target);
        workspace.labels.reset();
        workspace.queue.clear();
        return workspace.end(backward ? search<true>(workspace, maxSettled, budget, weigh)
                                      : search<false>(workspace, maxSettled, budget, weigh));
    }

    // Over the reverse arcs when `overReverseArcs`: `head` is then the tail
    // of each reverse arc, and its weight that of its forward arc.
    template <bool overReverseArcs, typename Weigh>
    QueryStatus search(Workspace& workspace, std::uint32_t maxSettled, Distance budget,
                       Weigh weigh) const {
        // Raw arrays in the loop: the views check every index.
        const auto& arrays = graph.arrays();
        const std::uint32_t* firstOut =
            overReverseArcs ? arrays.reverseFirstOut.data() : arrays.firstOut.data();
        const std::uint32_t* head =
            overReverseArcs ? arrays.reverseTail.data() : arrays.head.data();
        const std::uint32_t* reverseArc = arrays.reverseArc.data();
        const std::uint32_t* weight = weights.data();
        TimestampedArray<Label>& labels = workspace.labels;
        Queue& queue = workspace.queue;
        const std::uint32_t source = workspace.source();
        const std::uint32_t target = workspace.target();

        const Distance sourceKey = lowerBound(potential, graph, source, target);
        labels.set(source, makeLabel(0, 0, sourceKey));
        queue.push(source, sourceKey);
        while (!queue.empty() && queue.minKey() <= budget) {
            const auto entry = queue.pop();
            const std::uint32_t node = entry.id;
            const Distance nodeDistance = steered ? labels[node].distance : entry.key;
            workspace.settle(node);
            if (node == target)
                return QueryStatus::Found;
            if (workspace.limitReached(maxSettled))
                return QueryStatus::LimitReached;
            if constexpr (!overReverseArcs)
                prefetchArcsOfNextNodes(queue, firstOut, head, weight);
            const std::uint32_t endArc = firstOut[node + 1];
            for (std::uint32_t arc = firstOut[node]; arc < endArc; ++arc) {
                const std::uint32_t next = head[arc];
                const std::uint32_t forwardArc = overReverseArcs ? reverseArc[arc] : arc;
                const Distance arcWeight = weigh(forwardArc, weight[forwardArc]);
                const std::uint64_t candidate = std::uint64_t{nodeDistance} + arcWeight;
                if constexpr (Weigh::changed) {
                    // Closed, or beyond what the sums hold exactly once
                    // detours and slowed arcs lengthen the paths.
                    if (arcWeight == ArcChanges::closed || candidate > Graph::maxPathWeight)
                        continue;
                }
                Label* label = labels.find(next);
                if (label == nullptr) {
                    __builtin_prefetch(firstOut + next);
                    const Distance toTarget = lowerBound(potential, graph, next, target);
                    const std::uint64_t key = candidate + toTarget;
                    ORVANE_ASSERT(key < infiniteDistance,
                                  "distance " << key << " overflows at node " << next);
                    labels.set(next, makeLabel(candidate, arc, toTarget));
                    queue.push(next, static_cast<Distance>(key));
                } else if (candidate < label->distance) {
                    label->distance = static_cast<Distance>(candidate);
                    label->parentArc = arc;
                    queue.pushOrDecrease(next,
                                         static_cast<Distance>(candidate + toTargetOf(*label)));
                }
            }
        }
        // Without a target the search is complete once nothing within the
        // budget is left.
        return target == noTarget ? QueryStatus::Found : QueryStatus::Unreachable;
    }

    const Graph::RoadGraph& graph;
    const Graph::Metric metric;
    const ArrayView<std::uint32_t> weights;
    const Potential potential;
    const bool backward = false;
};

} // namespace Routing
