#pragma once

#include "DataStructures/Geometry/Point.h"

#include <cstdint>
#include <vector>

namespace Routing {

// An undirected graph over local ids 0 .. n - 1 in adjacency arrays, with a
// position per node: a piece of the road graph that nested dissection cuts.
struct UndirectedPiece {
    std::vector<std::uint32_t> firstEdge; // n + 1 entries
    std::vector<std::uint32_t> neighbour; // each edge in both directions
    std::vector<Geometry::Point> position;

    std::uint32_t numNodes() const { return static_cast<std::uint32_t>(position.size()); }
};

// A small edge cut by inertial flow: for each of four directions, the nodes
// are sorted by their position's projection onto it, the first and the last
// quarter become source and sink, and a maximum flow of unit capacities
// between them gives a minimum cut; the smallest of the four cuts wins. The
// separator is the source-side end of each cut edge: removing it leaves the
// two sides unconnected. Returns, per node, 0 (source side), 1 (sink side)
// or 2 (separator).
std::vector<std::uint8_t> inertialFlowSeparator(const UndirectedPiece& piece);

} // namespace Routing
