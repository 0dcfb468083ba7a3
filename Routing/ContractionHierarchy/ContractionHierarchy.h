#pragma once

#include "DataStructures/Graph/Metric.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"
#include "Utilities/ArrayView.h"
#include "Utilities/PageSharing.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Routing {

// An arc of a contraction hierarchy: the other end (head in the upward
// lists, tail in the downward ones) and the weight.
struct HierarchyArc {
    std::uint32_t node;
    std::uint32_t weight;
};

// How a hierarchy arc unpacks: an arc of the graph (its id, with
// `graphArcBit` set) or a shortcut through a middle node (its rank) of lower
// rank than both ends, whose two halves are in the middle node's own lists.
constexpr std::uint32_t graphArcBit = 0x80000000u;

// The arrays of a contraction hierarchy, owned: what the builder makes.
struct ContractionHierarchyArrays {
    std::vector<std::uint32_t> rankOfNode;
    std::vector<std::uint32_t> nodeOfRank;
    std::vector<std::uint32_t> upFirst;
    std::vector<HierarchyArc> up;
    std::vector<std::uint32_t> upUnpack;
    std::vector<std::uint32_t> downFirst;
    std::vector<HierarchyArc> down;
    std::vector<std::uint32_t> downUnpack;
    // The nodes of the core (the top ranks), 0 without one: see
    // ContractionHierarchy.
    std::uint32_t coreSize = 0;
};

// A contraction hierarchy of one road graph under one metric.
//
// Nodes are addressed by their number in the hierarchy (called rank in the
// arrays' names: rankOfNode maps a graph node to it, nodeOfRank back),
// chosen for locality, not the order of contraction: by level (the longest
// chain of nodes beneath), then in the graph's order, which follows the map.
// It is a contraction order all the same: `up` holds, grouped by tail
// (upFirst[r] .. upFirst[r + 1] - 1), the arcs that lead to a higher rank;
// `down` holds, grouped by head, the arcs that come from a higher rank. An upward search from the
// source over `up` and one from the target over `down` meet on a shortest path.
//
// The top `coreSize` ranks may be a core left uncontracted (where contracting
// costs more than it saves, as in the length metric's last nodes): there the
// lists hold every arc among core nodes in both directions, each in its
// tail's `up` and its head's `down` list, also to lower core ranks, so that a
// search that enters the core goes on in it as plain Dijkstra. Below the core
// everything is as above.
//
// Read-only; the arrays live in vectors it owns (after a build) or in a
// mapped graph file that `storage` keeps alive.
class ContractionHierarchy {
public:
    struct Views {
        ArrayView<std::uint32_t> rankOfNode;
        ArrayView<std::uint32_t> nodeOfRank;
        ArrayView<std::uint32_t> upFirst;
        ArrayView<HierarchyArc> up;
        ArrayView<std::uint32_t> upUnpack;
        ArrayView<std::uint32_t> downFirst;
        ArrayView<HierarchyArc> down;
        ArrayView<std::uint32_t> downUnpack;
        std::uint32_t coreSize = 0;
    };

    ContractionHierarchy() = default;

    ContractionHierarchy(Graph::Metric metric, GraphFingerprint graph,
                         ContractionHierarchyArrays arrays)
        : hierarchyMetric(metric), fingerprint(graph),
          owned(std::make_shared<ContractionHierarchyArrays>(std::move(arrays))) {
        views = Views{owned->rankOfNode, owned->nodeOfRank, owned->upFirst,
                      owned->up,         owned->upUnpack,   owned->downFirst,
                      owned->down,       owned->downUnpack, owned->coreSize};
        storage = owned;
    }

    ContractionHierarchy(Graph::Metric metric, GraphFingerprint graph, Views views,
                         std::shared_ptr<const void> storage)
        : hierarchyMetric(metric), fingerprint(graph), views(views), storage(std::move(storage)) {}

    Graph::Metric metric() const { return hierarchyMetric; }
    // The graph it was built from.
    const GraphFingerprint& graph() const { return fingerprint; }
    const Views& arrays() const { return views; }

    std::uint32_t numNodes() const { return static_cast<std::uint32_t>(views.nodeOfRank.size()); }
    std::size_t numArcs() const { return views.up.size() + views.down.size(); }
    // The first rank of the core; numNodes() without one.
    std::uint32_t coreFirst() const { return numNodes() - views.coreSize; }
    std::uint32_t coreSize() const { return views.coreSize; }

    // Keeps built arrays out of what fork() copies (mapped ones are not
    // copied anyway).
    void shareWithChildren() const {
        if (!owned)
            return;
        for (const auto* array : {&owned->rankOfNode, &owned->nodeOfRank, &owned->upFirst,
                                  &owned->upUnpack, &owned->downFirst, &owned->downUnpack})
            PageSharing::shareWithChildren(*array);
        PageSharing::shareWithChildren(owned->up);
        PageSharing::shareWithChildren(owned->down);
    }

    std::size_t memoryBytes() const {
        return (views.rankOfNode.size() + views.nodeOfRank.size() + views.upFirst.size() +
                views.upUnpack.size() + views.downFirst.size() + views.downUnpack.size()) *
                   sizeof(std::uint32_t) +
               (views.up.size() + views.down.size()) * sizeof(HierarchyArc);
    }

private:
    Graph::Metric hierarchyMetric = Graph::Metric::TravelTime;
    GraphFingerprint fingerprint;
    Views views;
    std::shared_ptr<ContractionHierarchyArrays> owned;
    // Whatever holds the arrays' memory: the owned arrays or a mapped file.
    std::shared_ptr<const void> storage;
};

} // namespace Routing
