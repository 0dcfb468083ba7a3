#pragma once

#include "DataStructures/Graph/ArcList.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <cstdint>

namespace Graph {

struct BuildOptions {
    // Keep every node instead of only the largest strongly connected
    // component (a query snapped to an island would find no route).
    bool keepAllComponents = false;
};

struct BuildReport {
    std::uint32_t inputNodes = 0;
    std::uint64_t inputArcs = 0;
    // Nodes and arcs outside the kept component.
    std::uint32_t droppedNodes = 0;
    std::uint64_t droppedArcs = 0;
    // Loops, and parallel arcs beyond the one of least travel time.
    std::uint64_t removedArcs = 0;
};

// Turns an arc list into a road graph: drops loops, keeps of parallel arcs
// the one with the least travel time (ties: least length), keeps the largest
// strongly connected component unless told otherwise, numbers the nodes
// along a Hilbert curve and builds the forward and reverse arrays. Without
// `keepAllComponents`, a node without arcs is a component of its own and so
// is dropped.
RoadGraph buildRoadGraph(ArcList arcList, const BuildOptions& options = {},
                         BuildReport* report = nullptr);

} // namespace Graph
