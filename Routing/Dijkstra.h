#pragma once

#include "Routing/LabelSettingSearch.h"

namespace Routing {

// Dijkstra's algorithm: settles nodes in order of their distance from the
// source, to a target (run) or to every node within a budget
// (runFromSource). Made from the graph and the metric; its state is a
// Dijkstra::Workspace.
using Dijkstra = LabelSettingSearch<ZeroPotential>;

} // namespace Routing
