#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <string>

namespace Routing {

// Why the arrays of a hierarchy read from outside cannot be queried on
// `graph` under `metric`, in one line; empty when they can. Checks what the
// query takes for granted: sizes that fit the graph, ranks that are a
// permutation, offsets that rise from 0 to the arc count, arcs that lead to
// a higher rank (or, between two ranks of the core, to any other), and
// unpack entries that hold: a graph arc between the two
// nodes with the same weight, or a middle node below both ends whose two
// halves exist and weigh exactly the arc's weight together. Every hierarchy
// arc is then a path of the graph of its weight, so a query cannot crash,
// loop or report a route that does not add up. It takes a few passes over
// the arrays and, per shortcut, a look-up in the middle node's arcs (a scan
// of a short list, a binary search of a long one).
std::string contractionHierarchyProblem(const ContractionHierarchy::Views& arrays,
                                        const Graph::RoadGraph& graph, Graph::Metric metric);

} // namespace Routing
