#pragma once

#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Utilities/ArrayView.h"

#include <cstdint>
#include <string>

namespace Graph {

// The most a shortest path plus one more arc may weigh, in either metric.
// The searches keep distances in 32 bits; with this much headroom a label
// (a shortest distance and one arc) and an A* key (a label and a lower bound
// clamped to the same figure) both stay below the 32-bit "unreached" value,
// so every sum a search forms is exact. Road networks are far below it:
// 21,474 km, or 24.8 days.
constexpr std::uint64_t maxPathWeight = 0x7fffffff;

// An upper bound on the weight of every shortest path of the graph in
// `metric`, found in linear time. In a strongly connected graph every path
// u -> v is at most u -> r -> v for the node r = 0, and a breadth-first tree
// out of r and one into r bound both halves; otherwise (or where that is
// larger) every shortest path is simple, so it leaves each node at most once,
// by at most that node's heaviest arc. Sums in 64 bits, saturated.
std::uint64_t shortestPathWeightBound(const RoadGraph::Views& arrays, std::uint32_t numNodes,
                                      Metric metric);

// Checks what the searches, the coordinate tree and the exports take for
// granted of a graph whose arrays have the sizes its counts say: at least one
// node; offsets from 0 to the arc count that never fall; heads and tails
// below the node count; reverse arcs that are the forward arcs, each once;
// positions that are finite latitudes (-90..90) and longitudes (-180..180);
// weights of at least 1 (a zero weight makes whole regions equally near, and
// the searches would each report a different route) whose paths stay within
// maxPathWeight. Returns an empty string, or the first problem in one line
// that names the section, the index and the value.
std::string roadGraphProblem(const RoadGraph::Views& arrays, ArrayView<Geometry::Point> positions);

} // namespace Graph
