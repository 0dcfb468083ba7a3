#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"
#include "Utilities/ArrayView.h"
#include "Utilities/PageSharing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Routing {

// What the order and the elimination make, owned: the part of a
// customizable contraction hierarchy that a graph file stores.
struct CCHTopologyArrays {
    std::vector<std::uint32_t> rankOfNode;
    std::vector<std::uint32_t> nodeOfRank;
    // Arcs by lower rank: the higher ranks joined to rank r are
    // upHead[upFirst[r] .. upFirst[r + 1] - 1], ascending.
    std::vector<std::uint32_t> upFirst;
    std::vector<std::uint32_t> upHead;
};

// The metric-independent part of a customizable contraction hierarchy: the
// chordal supergraph of the road graph (arcs without direction) under a
// node order, in which the higher neighbours of every node are joined to
// each other. Built from the arrays, it adds what customization and queries
// need: the elimination tree (each rank's parent is its lowest higher
// neighbour, and every higher neighbour is an ancestor), the arcs by higher
// rank, and each rank's height in the tree, which groups ranks that can be
// customized side by side.
class CCHTopology {
public:
    struct Views {
        ArrayView<std::uint32_t> rankOfNode;
        ArrayView<std::uint32_t> nodeOfRank;
        ArrayView<std::uint32_t> upFirst;
        ArrayView<std::uint32_t> upHead;
    };

    static constexpr std::uint32_t noParent = 0xFFFFFFFFu;

    CCHTopology() = default;
    CCHTopology(GraphFingerprint graph, CCHTopologyArrays arrays);
    CCHTopology(GraphFingerprint graph, Views views, std::shared_ptr<const void> storage);

    const GraphFingerprint& graph() const { return fingerprint; }
    const Views& arrays() const { return views; }
    std::uint32_t numNodes() const { return static_cast<std::uint32_t>(views.nodeOfRank.size()); }
    std::uint32_t numArcs() const { return static_cast<std::uint32_t>(views.upHead.size()); }

    std::uint32_t parent(std::uint32_t rank) const { return parents[rank]; }
    // The index of the arc between ranks `low` < `high`, or numArcs().
    std::uint32_t findArc(std::uint32_t low, std::uint32_t high) const;

    // Arcs by higher rank: arc downArc[i] joins downTail[i] (lower) to r for
    // i in downFirst[r] .. downFirst[r + 1] - 1, by ascending tail.
    const std::vector<std::uint32_t>& downFirst() const { return downFirsts; }
    const std::vector<std::uint32_t>& downTail() const { return downTails; }
    const std::vector<std::uint32_t>& downArc() const { return downArcs; }
    // Ranks grouped by their height in the elimination tree, leaves first:
    // level h is byLevel[levelFirst[h] .. levelFirst[h + 1] - 1].
    const std::vector<std::uint32_t>& levelFirst() const { return levelFirsts; }
    const std::vector<std::uint32_t>& byLevel() const { return byLevels; }

    void shareWithChildren() const;
    std::size_t memoryBytes() const;

private:
    void derive();

    GraphFingerprint fingerprint;
    Views views;
    std::shared_ptr<CCHTopologyArrays> owned;
    std::shared_ptr<const void> storage;
    std::vector<std::uint32_t> parents;
    std::vector<std::uint32_t> downFirsts, downTails, downArcs;
    std::vector<std::uint32_t> levelFirsts, byLevels;
};

// The chordal supergraph of `graph` under `order` (nodes by ascending rank,
// from nestedDissectionOrder): eliminating the ranks upwards, the higher
// neighbours of each are made neighbours of its lowest one.
CCHTopology buildCCHTopology(const Graph::RoadGraph& graph,
                             const std::vector<std::uint32_t>& order);

} // namespace Routing
