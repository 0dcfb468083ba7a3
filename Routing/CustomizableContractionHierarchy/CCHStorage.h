#pragma once

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"

#include <functional>
#include <ostream>
#include <string>

namespace Routing {

// The topology of a customizable contraction hierarchy (its order and its
// chordal arcs, the same for every metric) as extra sections of the graph
// file, "cch.*", with a header that tags them with the fingerprint of the
// graph.

// Rewrites the graph file at `path` (which must hold `graph`) with
// `topology` in place of any it held, keeping its other sections.
bool storeCCHTopology(const std::string& path, const Graph::RoadGraph& graph,
                      const CCHTopology& topology, std::string& error);

enum class CCHTopologyLoad { Loaded, Absent, Refused };

// Takes the topology from `file`, viewed in place, after checking its
// header against `graph` and its arrays: a permutation, arcs upwards and
// ascending within each rank.
CCHTopologyLoad loadCCHTopology(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                                CCHTopology& topology, std::string& error);

// Taken from `file` (the graph file `graph` was mapped from, or null) where
// it holds a fitting one; otherwise ordered and eliminated (with progress on
// `log`, and the share of the nodes ordered to `ordered` when set) and
// stored in that file. Says on `log` what it did.
CCHTopology loadOrBuildCCHTopology(const Graph::RoadGraph& graph, const Graph::GraphFile* file,
                                   std::ostream& log,
                                   const std::function<void(double)>& ordered = {});

} // namespace Routing
