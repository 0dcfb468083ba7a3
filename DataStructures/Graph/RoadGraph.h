#pragma once

#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Graph/Metric.h"
#include "Utilities/ArrayView.h"
#include "Utilities/PageSharing.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Graph {

// The arrays of a road graph, owned: what the builder produces and what a
// graph file holds.
//
// Forward arcs are grouped by tail: the arcs leaving node v are
// firstOut[v] .. firstOut[v + 1] - 1, sorted by head. Reverse arcs are grouped
// by head in the same way: reverse arc r enters node v for r in
// reverseFirstOut[v] .. reverseFirstOut[v + 1] - 1, comes from reverseTail[r]
// and is the forward arc reverseArc[r] (whose weights it shares).
struct RoadGraphArrays {
    std::vector<std::uint32_t> firstOut;
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> lengthInCm;
    std::vector<std::uint32_t> travelTimeInMs;
    std::vector<std::uint32_t> reverseFirstOut;
    std::vector<std::uint32_t> reverseTail;
    std::vector<std::uint32_t> reverseArc;
};

// A directed road graph in flat arrays indexed by node id and arc id. Node
// ids follow a Hilbert curve over the positions, so that nodes near each
// other on the map are near each other in memory.
//
// The graph is read-only. Its arrays live either in vectors it owns (after a
// build) or in a region that `storage` keeps alive (a mapped graph file); the
// positions are always a vector of their own, since the coordinate tree and
// the JSON writer take one.
class RoadGraph {
public:
    struct Views {
        ArrayView<std::uint32_t> firstOut;
        ArrayView<std::uint32_t> head;
        ArrayView<std::uint32_t> lengthInCm;
        ArrayView<std::uint32_t> travelTimeInMs;
        ArrayView<std::uint32_t> reverseFirstOut;
        ArrayView<std::uint32_t> reverseTail;
        ArrayView<std::uint32_t> reverseArc;
    };

    RoadGraph() = default;

    RoadGraph(RoadGraphArrays arrays, std::vector<Geometry::Point> positions)
        : owned(std::make_shared<RoadGraphArrays>(std::move(arrays))),
          nodePositions(std::move(positions)) {
        arcs = Views{
            owned->firstOut,        owned->head,        owned->lengthInCm, owned->travelTimeInMs,
            owned->reverseFirstOut, owned->reverseTail, owned->reverseArc};
        storage = owned;
    }

    RoadGraph(Views views, std::vector<Geometry::Point> positions,
              std::shared_ptr<const void> storage)
        : arcs(views), storage(std::move(storage)), nodePositions(std::move(positions)) {}

    std::uint32_t numNodes() const { return static_cast<std::uint32_t>(nodePositions.size()); }
    std::uint32_t numArcs() const { return static_cast<std::uint32_t>(arcs.head.size()); }

    std::uint32_t firstOut(std::uint32_t node) const { return arcs.firstOut[node]; }
    std::uint32_t endOut(std::uint32_t node) const { return arcs.firstOut[node + 1]; }
    std::uint32_t head(std::uint32_t arc) const { return arcs.head[arc]; }

    std::uint32_t firstIn(std::uint32_t node) const { return arcs.reverseFirstOut[node]; }
    std::uint32_t endIn(std::uint32_t node) const { return arcs.reverseFirstOut[node + 1]; }
    std::uint32_t tail(std::uint32_t reverseArc) const { return arcs.reverseTail[reverseArc]; }
    std::uint32_t forwardArc(std::uint32_t reverseArc) const { return arcs.reverseArc[reverseArc]; }

    ArrayView<std::uint32_t> weights(Metric metric) const {
        return metric == Metric::TravelTime ? arcs.travelTimeInMs : arcs.lengthInCm;
    }

    const Views& arrays() const { return arcs; }
    const std::vector<Geometry::Point>& positions() const { return nodePositions; }
    const Geometry::Point& position(std::uint32_t node) const { return nodePositions[node]; }

    // Moves the arrays this graph owns, positions included, out of what
    // fork() copies (a mapped file's pages are never copied anyway).
    void shareWithChildren() const {
        if (owned) {
            for (const auto* array :
                 {&owned->firstOut, &owned->head, &owned->lengthInCm, &owned->travelTimeInMs,
                  &owned->reverseFirstOut, &owned->reverseTail, &owned->reverseArc})
                PageSharing::shareWithChildren(*array);
        }
        PageSharing::shareWithChildren(nodePositions);
    }

    // A value of the arc arrays alone (Routing::fingerprintOf's checksum),
    // computed by `compute` at the first call only: the arrays never change,
    // and every copy of this graph shares them and the value. A server start
    // asks for it once per stored structure.
    template <typename COMPUTE> std::uint64_t arcsChecksum(COMPUTE compute) const {
        std::call_once(checksum->once, [&] { checksum->value = compute(); });
        return checksum->value;
    }

    // Bytes of the arc and node arrays, positions included.
    std::size_t memoryBytes() const {
        return (arcs.firstOut.size() + arcs.head.size() + arcs.lengthInCm.size() +
                arcs.travelTimeInMs.size() + arcs.reverseFirstOut.size() + arcs.reverseTail.size() +
                arcs.reverseArc.size()) *
                   sizeof(std::uint32_t) +
               nodePositions.size() * sizeof(Geometry::Point);
    }

private:
    Views arcs;
    std::shared_ptr<RoadGraphArrays> owned;
    // Whatever holds the arrays' memory: the owned arrays or a mapped file.
    std::shared_ptr<const void> storage;
    std::vector<Geometry::Point> nodePositions;
    struct Checksum {
        std::once_flag once;
        std::uint64_t value = 0;
    };
    std::shared_ptr<Checksum> checksum = std::make_shared<Checksum>();
};

} // namespace Graph
