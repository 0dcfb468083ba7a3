#pragma once

#include "Routing/GreatCirclePotential.h"
#include "Routing/LabelSettingSearch.h"

namespace Routing {

// A*: Dijkstra's search steered by a lower bound on the distance to the
// target (`Potential`: the great circle, see GreatCirclePotential, or
// landmarks), so that it settles mainly the nodes towards the target. Made
// from the graph, the metric and the potential (or from the first two, for
// a potential made from them); its state is a Workspace.
template <typename Potential> using BasicAStar = LabelSettingSearch<Potential>;

using AStar = BasicAStar<GreatCirclePotential>;

} // namespace Routing
