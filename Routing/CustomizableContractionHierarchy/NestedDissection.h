#pragma once

#include "DataStructures/Graph/RoadGraph.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace Routing {

struct NestedDissectionOptions {
    // 0: every core.
    unsigned threads = 0;
    // Pieces of at most this many nodes are ordered as they come.
    std::uint32_t leafSize = 16;
    // A line at every tenth of the nodes ordered, when set.
    std::ostream* progress = nullptr;
    // Called with the share of the nodes ordered (0 to 1) at every
    // hundredth, when set; from whichever thread ordered them, one call at
    // a time.
    std::function<void(double)> ordered;
};

// A node order for a customizable contraction hierarchy that depends on the
// graph's shape only, not on any weight: each connected piece is split by an
// inertial-flow separator (see inertialFlowSeparator), the two sides are
// ordered recursively and the separator comes after both. Small separators
// high up keep the chordal completion, and so every metric's search, small.
// Arcs count without their direction. Returns the nodes in order: the node
// of rank 0 first.
std::vector<std::uint32_t> nestedDissectionOrder(const Graph::RoadGraph& graph,
                                                 const NestedDissectionOptions& options = {});

} // namespace Routing
