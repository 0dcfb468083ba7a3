#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"

#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <utility>

namespace Routing {

CCHQuery::CCHQuery(const Graph::RoadGraph& graph, const CCHMetric& metric)
    : graph(graph), metric(metric), topology(metric.topology()), labels(graph.numNodes()) {}

QueryStatus CCHQuery::run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled) {
    ORVANE_ASSERT(source < graph.numNodes() && target < graph.numNodes(),
                  "source " << source << " or target " << target << " beyond "
                            << graph.numNodes() << " nodes");
    labels.reset();
    settled.clear();
    settledCount = 0;
    best = infiniteDistance;
    const auto& arrays = topology.arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    ends[0] = arrays.rankOfNode[source];
    ends[1] = arrays.rankOfNode[target];
    const Label unreached{{infiniteDistance, infiniteDistance}, {0, 0}};
    for (int side = 0; side < 2; ++side) {
        if (!labels.contains(ends[side]))
            labels.set(ends[side], unreached);
        labels[ends[side]].distance[side] = 0;
    }
    // Forwards from the source, then backwards from the target: a rank the
    // backward walk reaches with a forward distance is a common ancestor.
    for (int side = 0; side < 2; ++side) {
        for (std::uint32_t rank = ends[side]; rank != CCHTopology::noParent;
             rank = topology.parent(rank)) {
            if (settledCount == maxSettled && maxSettled != 0) {
                status = QueryStatus::LimitReached;
                return status;
            }
            ++settledCount;
            if (recordSettled)
                settled.push_back(arrays.nodeOfRank[rank]);
            const Label* label = labels.find(rank);
            if (label == nullptr)
                continue;
            const Distance here = label->distance[side];
            if (side == 1 && here != infiniteDistance && label->distance[0] != infiniteDistance &&
                std::uint64_t{here} + label->distance[0] < best) {
                best = here + label->distance[0];
                meeting = rank;
            }
            if (here == infiniteDistance)
                continue;
            for (std::uint32_t arc = upFirst[rank]; arc < upFirst[rank + 1]; ++arc) {
                const Distance weight = side == 0 ? metric.upWeight(arc) : metric.downWeight(arc);
                if (weight == infiniteDistance)
                    continue;
                const std::uint64_t candidate = std::uint64_t{here} + weight;
                const std::uint32_t next = upHead[arc];
                Label* reached = labels.find(next);
                if (reached == nullptr)
                    reached = &labels.set(next, unreached);
                if (candidate < reached->distance[side]) {
                    reached->distance[side] = static_cast<Distance>(candidate);
                    reached->parentArc[side] = arc;
                }
            }
        }
    }
    status = best == infiniteDistance ? QueryStatus::Unreachable : QueryStatus::Found;
    return status;
}

Path CCHQuery::path() const {
    Path path;
    if (status != QueryStatus::Found)
        return path;
    const auto& arrays = topology.arrays();
    // The hierarchy arcs from the source up to the meeting, then down to the
    // target; each arc's lower end is found by the rank whose list holds it.
    const auto lowerEnd = [&](std::uint32_t arc) {
        return static_cast<std::uint32_t>(
            std::upper_bound(arrays.upFirst.begin(), arrays.upFirst.end(), arc) -
            arrays.upFirst.begin() - 1);
    };
    std::vector<std::uint32_t> upArcs;
    for (std::uint32_t rank = meeting; rank != ends[0];) {
        const std::uint32_t arc = labels[rank].parentArc[0];
        upArcs.push_back(arc);
        rank = lowerEnd(arc);
    }
    std::reverse(upArcs.begin(), upArcs.end());
    for (const std::uint32_t arc : upArcs)
        appendUnpacked(arc, true, path.arcs);
    for (std::uint32_t rank = meeting; rank != ends[1];) {
        const std::uint32_t arc = labels[rank].parentArc[1];
        appendUnpacked(arc, false, path.arcs);
        rank = lowerEnd(arc);
    }
    path.nodes.push_back(arrays.nodeOfRank[ends[0]]);
    for (const std::uint32_t arc : path.arcs)
        path.nodes.push_back(graph.head(arc));
    return path;
}

void CCHQuery::appendUnpacked(std::uint32_t arc, bool upwards,
                              std::vector<std::uint32_t>& arcs) const {
    const auto& arrays = topology.arrays();
    // (arc, upwards) pairs still to unpack, the next one last.
    std::vector<std::pair<std::uint32_t, bool>> stack{{arc, upwards}};
    while (!stack.empty()) {
        const auto [current, up] = stack.back();
        stack.pop_back();
        const std::uint32_t unpack = up ? metric.upUnpack(current) : metric.downUnpack(current);
        ORVANE_ASSERT(unpack != CCHMetric::noUnpack, "arc " << current << " has no unpacking");
        if (unpack & graphArcBit) {
            arcs.push_back(unpack & ~graphArcBit);
            continue;
        }
        // low to high through the middle m: low down to m, then m up to high.
        const std::uint32_t middle = unpack;
        const std::uint32_t low = static_cast<std::uint32_t>(
            std::upper_bound(arrays.upFirst.begin(), arrays.upFirst.end(), current) -
            arrays.upFirst.begin() - 1);
        const std::uint32_t high = arrays.upHead[current];
        const std::uint32_t toLow = topology.findArc(middle, low);
        const std::uint32_t toHigh = topology.findArc(middle, high);
        if (up) {
            stack.push_back({toHigh, true});
            stack.push_back({toLow, false});
        } else {
            stack.push_back({toLow, true});
            stack.push_back({toHigh, false});
        }
    }
}

} // namespace Routing
