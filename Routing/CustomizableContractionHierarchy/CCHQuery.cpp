/*
 * Finds shortest paths on a customized hierarchy and turns the result into graph arcs. Both run
 * overloads pick a pair of weight arrays and a distance bound, then hand over to search, which
 * walks the source's ancestors and then the target's over one shared label array and leaves the
 * best meeting rank in the workspace. Building a path follows the labels' parent arcs from that
 * meeting down to each end and unpacks every hierarchy arc into graph arcs. Unpacking reads the
 * metric again, so the metric must still be in the state the run saw.
 */
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"

#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Utilities/Assert.h"
#include "Utilities/InPlaceStack.h"

#include <algorithm>
#include <utility>

namespace Routing {

// Keeps references only: the graph, the metric and the metric's topology must outlive the query.
CCHQuery::CCHQuery(const Graph::RoadGraph& graph, const CCHMetric& metric)
    : graph(graph), metric(metric), topology(metric.topology()) {
    ORVANE_ASSERT(topology.numNodes() == graph.numNodes(),
                  "a hierarchy of " << topology.numNodes() << " nodes for a graph of "
                                    << graph.numNodes());
}

QueryStatus CCHQuery::run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                          std::uint32_t maxSettled) const {
    // The bound is one below infiniteDistance, so a finite sum can never be taken for the mark of
    // an unreached label.
    return search(workspace, source, target, maxSettled, metric.queryWeights(true),
                  metric.queryWeights(false), infiniteDistance - 1);
}

QueryStatus CCHQuery::run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                          std::uint32_t maxSettled, const ArcChanges& changes) const {
    if (changes.empty())
        return run(workspace, source, target, maxSettled);
    // Compared by address: an equal but separate ArcChanges object does not pass.
    ORVANE_ASSERT(metric.appliedChanges() == &changes,
                  "a query with closures on a metric without them applied");
    return search(workspace, source, target, maxSettled, metric.customizedWeights(true),
                  metric.customizedWeights(false), Graph::maxPathWeight);
}

QueryStatus CCHQuery::search(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled, const Distance* upWeights,
                             const Distance* downWeights, std::uint64_t farthest) const {
    workspace.begin(graph.numNodes(), source, target);
    workspace.labels.reset();
    workspace.best = infiniteDistance;
    const auto& arrays = topology.arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    workspace.ends[0] = arrays.rankOfNode[source];
    workspace.ends[1] = arrays.rankOfNode[target];
    // A label serves both sides, so a new one starts infinite on both, whichever side creates it.
    const Label unreached{{infiniteDistance, infiniteDistance}, {0, 0}};
    for (int side = 0; side < 2; ++side) {
        const std::uint32_t end = workspace.ends[side];
        // With source equal to target both sides share one label. Setting it again would wipe the
        // forward zero; kept, it gives a meeting at distance 0.
        if (!workspace.labels.contains(end))
            workspace.labels.set(end, unreached);
        workspace.labels[end].distance[side] = 0;
    }
    // Forwards from the source, then backwards from the target: a rank the
    // backward walk reaches with a forward distance is a common ancestor.
    for (int side = 0; side < 2; ++side) {
        for (std::uint32_t rank = workspace.ends[side]; rank != CCHTopology::noParent;
             rank = topology.parent(rank)) {
            // Tested before each ancestor, and not reset between the sides, so one limit covers
            // both walks.
            if (workspace.limitReached(maxSettled))
                return workspace.end(QueryStatus::LimitReached);
            workspace.settle(arrays.nodeOfRank[rank]);
            const Label* label = workspace.labels.find(rank);
            if (label == nullptr)
                continue;
            // The label may exist only because the other side reached this rank; then there is
            // nothing to relax from here on this side.
            const Distance here = label->distance[side];
            if (here == infiniteDistance)
                continue;
            // Meetings are looked for on the second walk only, when the forward distances are
            // final. The strict comparison keeps the first of equally short meetings: after 30 +
            // 50 = 80, a later 40 + 40 changes nothing.
            if (side == 1 && label->distance[0] != infiniteDistance &&
                std::uint64_t{here} + label->distance[0] < workspace.best &&
                std::uint64_t{here} + label->distance[0] <= farthest) {
                workspace.best = here + label->distance[0];
                workspace.meeting = rank;
            }
            const Distance* weights = side == 0 ? upWeights : downWeights;
            for (std::uint32_t arc = upFirst[rank]; arc < upFirst[rank + 1]; ++arc) {
                const Distance weight = weights[arc];
                if (weight == infiniteDistance)
                    continue;
                // Added in 64 bits, so that the sum cannot wrap round before it is held against
                // the bound.
                const std::uint64_t candidate = std::uint64_t{here} + weight;
                if (candidate > farthest)
                    continue;
                const std::uint32_t next = upHead[arc];
                Label* reached = workspace.labels.find(next);
                if (reached == nullptr)
                    reached = &workspace.labels.set(next, unreached);
                // Arcs lead only to higher ranks, so a rank's distance is final once the walk
                // arrives there. The cast loses nothing, as the candidate is below a value that is
                // itself a Distance.
                if (candidate < reached->distance[side]) {
                    reached->distance[side] = static_cast<Distance>(candidate);
                    reached->parentArc[side] = arc;
                }
            }
        }
    }
    // Unreachable also covers ends whose every connection is longer than the bound.
    return workspace.end(workspace.best == infiniteDistance ? QueryStatus::Unreachable
                                                            : QueryStatus::Found);
}

// Searches the offsets for the last one not above the arc. With upFirst {0, 2, 2, 5}, arc 2 gives
// index 3 - 1 = 2, passing over rank 1, whose list is empty.
std::uint32_t CCHQuery::lowerEnd(std::uint32_t arc) const {
    const auto& upFirst = topology.arrays().upFirst;
    return static_cast<std::uint32_t>(std::upper_bound(upFirst.begin(), upFirst.end(), arc) -
                                      upFirst.begin() - 1);
}

namespace {

// The (arc, upwards) pairs still to unpack, the next one last. Triangles
// nest a few dozen deep in road networks, so the stack stays in place and a
// run allocates nothing; deeper ones go on in a vector.
struct PendingTriangle {
    std::uint32_t arc;
    bool upwards;
};
using UnpackStack = InPlaceStack<PendingTriangle>;

} // namespace

void CCHQuery::path(const Workspace& workspace, Path& path) const {
    path.nodes.clear();
    path.arcs.clear();
    if (!workspace.found())
        return;
    // Down the forward search's tree from the meeting to the source, each
    // hierarchy arc unpacked last graph arc first, and that part turned
    // round; then down the backward one's to the target.
    for (std::uint32_t rank = workspace.meeting; rank != workspace.ends[0];) {
        const std::uint32_t arc = workspace.labels[rank].parentArc[0];
        appendUnpacked(arc, true, true, path.arcs);
        rank = lowerEnd(arc);
    }
    // Has to come before the backward part is appended, which is in travel order already.
    std::reverse(path.arcs.begin(), path.arcs.end());
    for (std::uint32_t rank = workspace.meeting; rank != workspace.ends[1];) {
        const std::uint32_t arc = workspace.labels[rank].parentArc[1];
        appendUnpacked(arc, false, false, path.arcs);
        rank = lowerEnd(arc);
    }
    // Starting with the source and adding each arc's head gives one node more than arcs; for
    // source equal to target, that is the one node and no arcs.
    path.nodes.push_back(topology.arrays().nodeOfRank[workspace.ends[0]]);
    for (const std::uint32_t arc : path.arcs)
        path.nodes.push_back(graph.head(arc));
}

void CCHQuery::appendUnpacked(std::uint32_t arc, bool upwards, bool reversed,
                              std::vector<std::uint32_t>& arcs) const {
    UnpackStack stack;
    stack.push({arc, upwards});
    while (!stack.empty()) {
        const PendingTriangle current = stack.pop();
        const std::uint32_t unpack =
            current.upwards ? metric.upUnpack(current.arc) : metric.downUnpack(current.arc);
        ORVANE_ASSERT(unpack != CCHMetric::noUnpack, "arc " << current.arc << " has no unpacking");
        // The bit tells the two kinds of entry apart: with it, the rest is a graph arc; without
        // it, the value is the middle's rank.
        if (unpack & graphArcBit) {
            arcs.push_back(unpack & ~graphArcBit);
            continue;
        }
        // Low to high through the middle: down from low to it, then up to
        // high; high to low the other way round.
        const std::uint32_t middle = unpack;
        // Both replacing arcs are stored at the middle, which ranks below both ends. The lower end
        // thus sinks with every step, and unpacking comes to an end.
        const std::uint32_t toLow = topology.findArc(middle, lowerEnd(current.arc));
        const std::uint32_t toHigh =
            topology.findArc(middle, topology.arrays().upHead[current.arc]);
        // For low 2, high 7 and middle 1, upwards goes 2 to 1 and then 1 to 7; downwards goes 7 to
        // 1 and then 1 to 2. Either way the first arc is used downwards and the second upwards.
        const PendingTriangle first{current.upwards ? toLow : toHigh, false};
        const PendingTriangle second{current.upwards ? toHigh : toLow, true};
        // The stack hands out the last pushed first, so the part wanted next is pushed second.
        stack.push(reversed ? first : second);
        stack.push(reversed ? second : first);
    }
}

} // namespace Routing
