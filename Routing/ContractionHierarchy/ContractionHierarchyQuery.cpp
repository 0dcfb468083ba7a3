#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"

#include "Utilities/Assert.h"

#include <algorithm>
#include <functional>

namespace Routing {

ContractionHierarchyQuery::ContractionHierarchyQuery(const ContractionHierarchy& hierarchy)
    : hierarchy(hierarchy) {
    for (Direction& direction : directions)
        direction.state.assign(hierarchy.numNodes(), NodeState{infinity, 0, 0, 0});
}

void ContractionHierarchyQuery::run(std::uint32_t source, std::uint32_t target,
                                    std::uint32_t maxSettled) {
    assert(source < hierarchy.numNodes() && target < hierarchy.numNodes());
    if (++stamp == 0) {
        // The stamp wrapped: old marks could pass for new ones.
        for (Direction& direction : directions)
            for (NodeState& node : direction.state)
                node.stamp = 0;
        stamp = 1;
    }
    bestDistance = infinity;
    stoppedAtLimit = false;
    settledRanks.clear();
    sourceRank = hierarchy.rankOfNode[source];
    const std::uint32_t ends[2] = {sourceRank, hierarchy.rankOfNode[target]};
    for (int d = 0; d < 2; ++d) {
        directions[d].queue.clear();
        directions[d].state[ends[d]] = NodeState{0, stamp, ends[d], 0};
        directions[d].queue.push_back({0, ends[d]});
    }

    for (;;) {
        // A direction is done once its next distance cannot improve the best.
        bool open[2];
        for (int d = 0; d < 2; ++d)
            open[d] =
                !directions[d].queue.empty() && directions[d].queue.front().first < bestDistance;
        if (!open[0] && !open[1])
            break;
        if (maxSettled != 0 && settledRanks.size() >= maxSettled) {
            stoppedAtLimit = true;
            bestDistance = infinity;
            break;
        }
        const bool forward = !open[1] || (open[0] && directions[0].queue.front().first <=
                                                         directions[1].queue.front().first);
        step(forward);
    }
}

void ContractionHierarchyQuery::step(bool forward) {
    Direction& self = directions[forward ? 0 : 1];
    const Direction& other = directions[forward ? 1 : 0];
    std::pop_heap(self.queue.begin(), self.queue.end(), std::greater<>());
    const auto [dist, rank] = self.queue.back();
    self.queue.pop_back();
    if (dist != distanceOf(self, rank))
        return; // a stale entry; the node was settled at a lower distance
    settledRanks.push_back(rank);

    const std::uint32_t otherDistance = distanceOf(other, rank);
    if (otherDistance != infinity && dist + otherDistance < bestDistance) {
        bestDistance = dist + otherDistance;
        meetingRank = rank;
    }

    const std::vector<std::uint32_t>& first = forward ? hierarchy.upFirst : hierarchy.downFirst;
    const std::vector<ContractionHierarchy::Arc>& arcs = forward ? hierarchy.up : hierarchy.down;
    // Stall-on-demand: arcs from higher nodes into this one, in this
    // search's direction, are the other list of the node.
    const std::vector<std::uint32_t>& stallFirst =
        forward ? hierarchy.downFirst : hierarchy.upFirst;
    const std::vector<ContractionHierarchy::Arc>& stallArcs =
        forward ? hierarchy.down : hierarchy.up;
    for (std::uint32_t a = stallFirst[rank]; a < stallFirst[rank + 1]; ++a) {
        const std::uint32_t higher = distanceOf(self, stallArcs[a].node);
        if (higher != infinity && higher + stallArcs[a].weight < dist)
            return;
    }

    for (std::uint32_t a = first[rank]; a < first[rank + 1]; ++a) {
        const std::uint32_t next = arcs[a].node;
        const std::uint32_t candidate = dist + arcs[a].weight;
        NodeState& state = self.state[next];
        if (state.stamp != stamp || candidate < state.distance) {
            state = NodeState{candidate, stamp, rank, a};
            self.queue.push_back({candidate, next});
            std::push_heap(self.queue.begin(), self.queue.end(), std::greater<>());
        }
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
        rank = directions[0].state[rank].parentNode;
    }
    std::vector<std::uint32_t> ranks{sourceRank};
    for (auto at = upChain.rbegin(); at != upChain.rend(); ++at) {
        const NodeState& state = directions[0].state[*at];
        appendUnpacked(state.parentNode, *at, hierarchy.upMiddle[state.parentArc], ranks);
    }
    for (std::uint32_t rank = meetingRank;;) {
        const NodeState& state = directions[1].state[rank];
        if (state.parentNode == rank)
            break;
        appendUnpacked(rank, state.parentNode, hierarchy.downMiddle[state.parentArc], ranks);
        rank = state.parentNode;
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
