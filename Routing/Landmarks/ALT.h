#pragma once

#include "Routing/AStar.h"
#include "Routing/Landmarks/LandmarkPotential.h"

namespace Routing {

// ALT: A* steered by landmark bounds. Made from the graph, the metric and a
// LandmarkPotential over landmarks of that metric.
using ALT = BasicAStar<LandmarkPotential>;

} // namespace Routing
