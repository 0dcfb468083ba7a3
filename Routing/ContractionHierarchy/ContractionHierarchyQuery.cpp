#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"

#include "Utilities/Assert.h"

#include <algorithm>
#include <functional>

namespace Routing {

ContractionHierarchyQuery::ContractionHierarchyQuery(const ContractionHierarchy& hierarchy)
    : hierarchy(hierarchy), state(hierarchy.numNodes(), NodeState{0, {infinity, infinity}}) {
    for (std::vector<Parent>& parent : parents)
        parent.resize(hierarchy.numNodes());
}

void ContractionHierarchyQuery::reach(int direction, std::uint32_t rank, std::uint32_t distance,
                                      Parent parent) {
    NodeState& node = state[rank];
    if (node.stamp != stamp)
        node = NodeState{stamp, {infinity, infinity}};
    node.distance[direction] = distance;
    parents[direction][rank] = parent;
    queues[direction].push_back({distance, rank});
    std::push_heap(queues[direction].begin(), queues[direction].end(), std::greater<>());
}

void ContractionHierarchyQuery::run(std::uint32_t source, std::uint32_t target,
                                    std::uint32_t maxSettled) {
    assert(source < hierarchy.numNodes() && target < hierarchy.numNodes());
    if (++stamp == 0) {
        // The stamp wrapped: old marks could pass for new ones.
        for (NodeState& node : state)
            node.stamp = 0;
        stamp = 1;
    }
    bestDistance = infinity;
    stoppedAtLimit = false;
    settledRanks.clear();
    sourceRank = hierarchy.rankOfNode[source];
    const std::uint32_t ends[2] = {sourceRank, hierarchy.rankOfNode[target]};
    for (int d = 0; d < 2; ++d) {
        queues[d].clear();
        reach(d, ends[d], 0, Parent{ends[d], 0});
    }

    for (;;) {
        // A direction is done once its next distance cannot improve the best.
        bool open[2];
        for (int d = 0; d < 2; ++d)
            open[d] = !queues[d].empty() && queues[d].front().first < bestDistance;
        if (!open[0] && !open[1])
            break;
        if (maxSettled != 0 && settledRanks.size() >= maxSettled) {
            stoppedAtLimit = true;
            bestDistance = infinity;
            break;
        }
        const bool forward =
            !open[1] || (open[0] && queues[0].front().first <= queues[1].front().first);
        step(forward ? 0 : 1);
    }
}

void ContractionHierarchyQuery::step(int direction) {
    std::vector<QueueEntry>& queue = queues[direction];
    std::pop_heap(queue.begin(), queue.end(), std::greater<>());
    const auto [dist, rank] = queue.back();
    queue.pop_back();
    const NodeState& node = state[rank];
    if (dist != node.distance[direction])
        return; // a stale entry; the node was settled at a lower distance
    settledRanks.push_back(rank);

    const std::uint32_t otherDistance = node.distance[1 - direction];
    if (otherDistance != infinity && dist + otherDistance < bestDistance) {
        bestDistance = dist + otherDistance;
        meetingRank = rank;
    }

    const bool forward = direction == 0;
    const std::vector<std::uint32_t>& first = forward ? hierarchy.upFirst : hierarchy.downFirst;
    const std::vector<ContractionHierarchy::Arc>& arcs = forward ? hierarchy.up : hierarchy.down;
    // Stall-on-demand: arcs from higher nodes into this one, in this
    // search's direction, are the other list of the node.
    const std::vector<std::uint32_t>& stallFirst =
        forward ? hierarchy.downFirst : hierarchy.upFirst;
    const std::vector<ContractionHierarchy::Arc>& stallArcs =
        forward ? hierarchy.down : hierarchy.up;
    for (std::uint32_t a = stallFirst[rank]; a < stallFirst[rank + 1]; ++a) {
        const std::uint32_t higher = distanceOf(direction, stallArcs[a].node);
        if (higher != infinity && higher + stallArcs[a].weight < dist)
            return;
    }

    for (std::uint32_t a = first[rank]; a < first[rank + 1]; ++a) {
        const std::uint32_t next = arcs[a].node;
        const std::uint32_t candidate = dist + arcs[a].weight;
        if (candidate < distanceOf(direction, next))
            reach(direction, next, candidate, Parent{rank, a});
    }
}

std::vector<std::uint32_t> ContractionHierarchyQuery::path() const {
    std::vector<std::uint32_t> nodes;
    if (!found())
        return nodes;
    // Up the forward search from the meeting node to the source, then down
    // the backward one to the target, each hierarchy arc unpacked.
    std::vector<std::uint32_t> upChain;
    for (std::uint32_t rank = meetingRank; rank != sourceRank;) {
        upChain.push_back(rank);
        rank = parents[0][rank].node;
    }
    std::vector<std::uint32_t> ranks{sourceRank};
    for (auto at = upChain.rbegin(); at != upChain.rend(); ++at) {
        const Parent& parent = parents[0][*at];
        appendUnpacked(parent.node, *at, hierarchy.upMiddle[parent.arc], ranks);
    }
    for (std::uint32_t rank = meetingRank;;) {
        const Parent& parent = parents[1][rank];
        if (parent.node == rank)
            break;
        appendUnpacked(rank, parent.node, hierarchy.downMiddle[parent.arc], ranks);
        rank = parent.node;
    }
    nodes.reserve(ranks.size());
    for (const std::uint32_t rank : ranks)
        nodes.push_back(hierarchy.nodeOfRank[rank]);
    return nodes;
}

// Appends the nodes after `from` on the arc from -> to, down to arcs of the
// graph: a shortcut's two halves are the arcs of its middle node.
void ContractionHierarchyQuery::appendUnpacked(std::uint32_t from, std::uint32_t to,
                                               std::uint32_t middle,
                                               std::vector<std::uint32_t>& ranks) const {
    struct Pending {
        std::uint32_t from, to, middle;
    };
    std::vector<Pending> stack{{from, to, middle}};
    while (!stack.empty()) {
        const Pending arc = stack.back();
        stack.pop_back();
        if (arc.middle == ContractionHierarchy::noMiddle) {
            ranks.push_back(arc.to);
            continue;
        }
        const std::uint32_t m = arc.middle;
        std::uint32_t firstHalf = ContractionHierarchy::noMiddle - 1;
        for (std::uint32_t a = hierarchy.downFirst[m]; a < hierarchy.downFirst[m + 1]; ++a)
            if (hierarchy.down[a].node == arc.from)
                firstHalf = a;
        std::uint32_t secondHalf = ContractionHierarchy::noMiddle - 1;
        for (std::uint32_t a = hierarchy.upFirst[m]; a < hierarchy.upFirst[m + 1]; ++a)
            if (hierarchy.up[a].node == arc.to)
                secondHalf = a;
        assert(firstHalf != ContractionHierarchy::noMiddle - 1 &&
               secondHalf != ContractionHierarchy::noMiddle - 1);
        // The second half goes below the first, so the first comes out first.
        stack.push_back({m, arc.to, hierarchy.upMiddle[secondHalf]});
        stack.push_back({arc.from, m, hierarchy.downMiddle[firstHalf]});
    }
}

std::vector<std::uint32_t> ContractionHierarchyQuery::settledNodes() const {
    std::vector<std::uint32_t> nodes;
    nodes.reserve(settledRanks.size());
    for (const std::uint32_t rank : settledRanks)
        nodes.push_back(hierarchy.nodeOfRank[rank]);
    return nodes;
}

} // namespace Routing
