#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"

#include "Utilities/Assert.h"
#include "Utilities/InPlaceStack.h"

#include <algorithm>

namespace Routing {

ContractionHierarchyQuery::Workspace::Workspace(const Graph::RoadGraph& graph,
                                                WorkspaceMemory& memory)
    : SearchRecord(2 * std::size_t{graph.numNodes()}, memory), labels(graph.numNodes(), memory),
      queues{Queue(memory, PositionsInLabels<Label, QueuePosition>(labels, QueuePosition{0})),
             Queue(memory, PositionsInLabels<Label, QueuePosition>(labels, QueuePosition{1}))} {}

ContractionHierarchyQuery::ContractionHierarchyQuery(const Graph::RoadGraph& graph,
                                                     const ContractionHierarchy& hierarchy)
    : graph(graph), hierarchy(hierarchy), arrays(hierarchy.arrays()),
      coreFirst(hierarchy.coreFirst()) {
    ORVANE_ASSERT(hierarchy.numNodes() == graph.numNodes(),
                  "a hierarchy of " << hierarchy.numNodes() << " nodes for a graph of "
                                    << graph.numNodes());
}

QueryStatus ContractionHierarchyQuery::run(Workspace& workspace, std::uint32_t source,
                                           std::uint32_t target, std::uint32_t maxSettled) const {
    workspace.begin(hierarchy.numNodes(), source, target);
    workspace.labels.reset();
    for (Queue& queue : workspace.queues)
        queue.clear();
    workspace.best = infiniteDistance;
    workspace.ends[0] = arrays.rankOfNode[source];
    workspace.ends[1] = arrays.rankOfNode[target];
    for (int direction = 0; direction < 2; ++direction)
        reach(workspace, direction, workspace.ends[direction], 0, workspace.ends[direction]);
    return workspace.end(search(workspace, maxSettled));
}

void ContractionHierarchyQuery::reach(Workspace& workspace, int direction, std::uint32_t rank,
                                      Distance distance, std::uint32_t parent) {
    Label* label = workspace.labels.find(rank);
    if (label == nullptr)
        label = &workspace.labels.set(rank, Label{{infiniteDistance, infiniteDistance}, {}, {}});
    label->distance[direction] = distance;
    label->parent[direction] = parent;
    workspace.queues[direction].pushOrDecrease(rank, distance);
}

QueryStatus ContractionHierarchyQuery::search(Workspace& workspace,
                                              std::uint32_t maxSettled) const {
    Queue* queues = workspace.queues;
    for (;;) {
        // A search is done once its least queued distance cannot improve
        // the best meeting: its paths only grow. With a core too: a
        // shortest path can be taken to climb through the contracted nodes,
        // run through the core and descend (each contracted node on it that
        // is lower than both its neighbours is replaced by a shortcut or a
        // witness of higher nodes until none is left). Each search is a
        // Dijkstra on its own arcs (`up` for the source, `down` for the
        // target) that holds one half of that path, split at any node m of
        // the core part or at its peak, so its distance to m is exact. Were
        // `best` above the path's length d(s, m) + d(m, t) when both stop,
        // both would have settled m, each below `best`, and the second to do
        // so would have met the first there at d(s, m) + d(m, t).
        bool open[2];
        for (int direction = 0; direction < 2; ++direction)
            open[direction] =
                !queues[direction].empty() && queues[direction].minKey() < workspace.best;
        if (!open[0] && !open[1])
            return workspace.best == infiniteDistance ? QueryStatus::Unreachable
                                                      : QueryStatus::Found;
        if (workspace.limitReached(maxSettled))
            return QueryStatus::LimitReached;
        const bool forward = !open[1] || (open[0] && queues[0].minKey() <= queues[1].minKey());
        settleNext(workspace, forward ? 0 : 1);
    }
}

void ContractionHierarchyQuery::settleNext(Workspace& workspace, int direction) const {
    const auto [dist, rank] = workspace.queues[direction].pop();
    workspace.settle(arrays.nodeOfRank[rank]);

    // Sums in 64 bits: an upward path need not be a shortest one, so it may
    // pass 32 bits, and then it is on no route shorter than `best` can hold.
    const Distance otherDistance = workspace.labels[rank].distance[1 - direction];
    if (otherDistance != infiniteDistance && std::uint64_t{dist} + otherDistance < workspace.best) {
        workspace.best = dist + otherDistance;
        workspace.meeting = rank;
    }

    const bool forward = direction == 0;
    // Stall-on-demand: the arcs by which higher nodes reach this one in this
    // search's direction are the node's other list. Any such arc that
    // proves the node's distance too long stalls it soundly, but in the
    // core, searched as Dijkstra, the neighbours settled before the node
    // have relaxed their arcs to it unless stalled themselves: the check
    // would seldom stall one and would read a long list a second time.
    if (rank < coreFirst) {
        const std::uint32_t* stallFirst = (forward ? arrays.downFirst : arrays.upFirst).data();
        const HierarchyArc* stallArcs = (forward ? arrays.down : arrays.up).data();
        for (std::uint32_t a = stallFirst[rank]; a < stallFirst[rank + 1]; ++a) {
            const Distance higher = distanceOf(workspace, direction, stallArcs[a].node);
            if (higher != infiniteDistance && std::uint64_t{higher} + stallArcs[a].weight < dist)
                return;
        }
    }

    const std::uint32_t* first = (forward ? arrays.upFirst : arrays.downFirst).data();
    const HierarchyArc* arcs = (forward ? arrays.up : arrays.down).data();
    for (std::uint32_t a = first[rank]; a < first[rank + 1]; ++a) {
        const std::uint64_t candidate = std::uint64_t{dist} + arcs[a].weight;
        if (candidate < distanceOf(workspace, direction, arcs[a].node))
            reach(workspace, direction, arcs[a].node, static_cast<Distance>(candidate), rank);
    }
}

namespace {

// The hierarchy arcs still to unpack, last first. Shortcuts nest a few
// dozen deep in road networks, so the stack stays in place and a run
// allocates nothing; deeper ones go on in a vector.
struct PendingArc {
    std::uint32_t from, to, unpack;
};
using UnpackStack = InPlaceStack<PendingArc>;

} // namespace

void ContractionHierarchyQuery::path(const Workspace& workspace, Path& path) const {
    path.nodes.clear();
    path.arcs.clear();
    if (!workspace.found())
        return;
    const auto parent = [&](int direction, std::uint32_t rank) {
        return workspace.labels[rank].parent[direction];
    };
    const std::uint32_t* ends = workspace.ends;
    const std::uint32_t meeting = workspace.meeting;
    // Down the forward search's tree from the meeting node to the source,
    // each hierarchy arc unpacked last arc first, and that part turned
    // round; then down the backward one's to the target.
    for (std::uint32_t rank = meeting; rank != ends[0];) {
        const std::uint32_t from = parent(0, rank);
        appendUnpacked(from, rank, arrays.upUnpack[parentArc(0, from, rank)], true, path.arcs);
        rank = from;
    }
    std::reverse(path.arcs.begin(), path.arcs.end());
    for (std::uint32_t rank = meeting; rank != ends[1];) {
        const std::uint32_t to = parent(1, rank);
        appendUnpacked(rank, to, arrays.downUnpack[parentArc(1, to, rank)], false, path.arcs);
        rank = to;
    }
    path.nodes.push_back(arrays.nodeOfRank[ends[0]]);
    for (const std::uint32_t arc : path.arcs)
        path.nodes.push_back(graph.head(arc));
}

std::uint32_t ContractionHierarchyQuery::parentArc(int direction, std::uint32_t parent,
                                                   std::uint32_t rank) const {
    const std::uint32_t* first = (direction == 0 ? arrays.upFirst : arrays.downFirst).data();
    const HierarchyArc* arcs = (direction == 0 ? arrays.up : arrays.down).data();
    std::uint32_t found = first[parent + 1];
    for (std::uint32_t a = first[parent]; a < first[parent + 1]; ++a)
        if (arcs[a].node == rank &&
            (found == first[parent + 1] || arcs[a].weight < arcs[found].weight))
            found = a;
    ORVANE_ASSERT(found != first[parent + 1],
                  "rank " << rank << " has no hierarchy arc from its parent " << parent);
    return found;
}

void ContractionHierarchyQuery::appendUnpacked(std::uint32_t from, std::uint32_t to,
                                               std::uint32_t unpack, bool reversed,
                                               std::vector<std::uint32_t>& arcs) const {
    UnpackStack stack;
    stack.push({from, to, unpack});
    while (!stack.empty()) {
        const PendingArc arc = stack.pop();
        if ((arc.unpack & graphArcBit) != 0) {
            arcs.push_back(arc.unpack & ~graphArcBit);
            continue;
        }
        // The halves from -> middle and middle -> to are arcs of the middle
        // node, which lies below both ends.
        const std::uint32_t middle = arc.unpack;
        std::uint32_t firstHalf = 0, secondHalf = 0;
        bool foundFirst = false, foundSecond = false;
        for (std::uint32_t a = arrays.downFirst[middle]; a < arrays.downFirst[middle + 1]; ++a)
            if (arrays.down[a].node == arc.from) {
                firstHalf = a;
                foundFirst = true;
            }
        for (std::uint32_t a = arrays.upFirst[middle]; a < arrays.upFirst[middle + 1]; ++a)
            if (arrays.up[a].node == arc.to) {
                secondHalf = a;
                foundSecond = true;
            }
        ORVANE_ASSERT(foundFirst && foundSecond, "shortcut " << arc.from << " -> " << arc.to
                                                             << " via " << middle
                                                             << " has no halves");
        const PendingArc first{arc.from, middle, arrays.downUnpack[firstHalf]};
        const PendingArc second{middle, arc.to, arrays.upUnpack[secondHalf]};
        stack.push(reversed ? first : second);
        stack.push(reversed ? second : first);
    }
}

} // namespace Routing
