#pragma once

#include "DataStructures/Geometry/Point.h"

#include <cstdint>
#include <vector>

namespace Graph {

// What an importer hands to the graph builder: node positions (node id =
// index) and directed arcs between them, in any order. Parallel arcs and
// loops are allowed; the builder decides what to keep.
struct ArcList {
    struct Arc {
        std::uint32_t tail;
        std::uint32_t head;
        std::uint32_t lengthInCm;
        std::uint32_t travelTimeInMs;
    };

    std::vector<Geometry::Point> positions;
    std::vector<Arc> arcs;
};

} // namespace Graph
