#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Landmarks/Landmarks.h"

#include <cstdint>
#include <ostream>

namespace Routing {

struct LandmarkOptions {
    // At most the number of nodes.
    std::uint32_t count = 16;
    // Where the random roots of the selection fall.
    std::uint64_t seed = 1;
    // A line per landmark, when set.
    std::ostream* progress = nullptr;
};

// Picks landmarks by the "avoid" rule and computes every node's distances to
// and from each. For each new landmark: grow a shortest-path tree from a
// random root, weigh each node by how far the bounds of the landmarks chosen
// so far fall short of its distance from the root, and walk from the
// heaviest subtree that holds no landmark down to a leaf, always into the
// heaviest child. The leaf lies behind the region the current landmarks
// serve worst, mostly on the border of the map, where landmarks bound best.
//
// Three one-to-all searches per landmark; the two that give its distances
// run side by side.
Landmarks selectLandmarks(const Graph::RoadGraph& graph, Graph::Metric metric,
                          const LandmarkOptions& options = {});

} // namespace Routing
