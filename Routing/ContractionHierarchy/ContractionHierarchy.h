#pragma once

#include "DataStructures/Graph/Metric.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace Routing {

// A contraction hierarchy of one road graph under one metric.
//
// Nodes are addressed by rank (the order of contraction) so that the few
// nodes every long query meets, the highest ones, lie together in memory.
// Arcs run between ranks: `up` holds, grouped by tail, the arcs that lead to
// a higher rank; `down` holds, grouped by head, the arcs that come from a
// higher rank. Each is either an arc of the graph (middle == noMiddle) or a
// shortcut that stands for the two arcs tail -> middle -> head, middle being
// of lower rank than both ends; these two are found in middle's own lists.
struct ContractionHierarchy {
    static constexpr std::uint32_t noMiddle = std::numeric_limits<std::uint32_t>::max();

    struct Arc {
        // Head rank in `up`, tail rank in `down`.
        std::uint32_t node;
        std::uint32_t weight;
    };

    Graph::Metric metric = Graph::Metric::TravelTime;
    GraphFingerprint graph;

    std::vector<std::uint32_t> rankOfNode;
    std::vector<std::uint32_t> nodeOfRank;

    std::vector<std::uint32_t> upFirst;
    std::vector<Arc> up;
    std::vector<std::uint32_t> upMiddle;

    std::vector<std::uint32_t> downFirst;
    std::vector<Arc> down;
    std::vector<std::uint32_t> downMiddle;

    std::uint32_t numNodes() const { return static_cast<std::uint32_t>(nodeOfRank.size()); }
    std::size_t numArcs() const { return up.size() + down.size(); }

    std::size_t memoryBytes() const {
        return (rankOfNode.size() + nodeOfRank.size() + upFirst.size() + upMiddle.size() +
                downFirst.size() + downMiddle.size()) *
                   sizeof(std::uint32_t) +
               (up.size() + down.size()) * sizeof(Arc);
    }
};

} // namespace Routing
