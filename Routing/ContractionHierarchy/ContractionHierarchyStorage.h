#pragma once

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <ostream>
#include <string>
#include <vector>

namespace Routing {

// A contraction hierarchy as extra sections of the graph file, one set per
// metric ("ch.time.*", "ch.length.*"): its arrays and a header that tags them
// with the metric and the fingerprint of the graph they were built from.

// Writes `graph` with `hierarchies` and `otherSections` to `path`, atomically
// (see Graph::writeGraphFile); a hierarchy must be one of `graph`. On
// failure returns false with the reason, naming the file, in `error`.
bool writeGraphFileWithHierarchies(const std::string& path, const Graph::RoadGraph& graph,
                                   const std::vector<const ContractionHierarchy*>& hierarchies,
                                   const std::vector<Graph::GraphFileSection>& otherSections,
                                   std::string& error);

// Whether a section belongs to a stored hierarchy (of any metric).
bool isContractionHierarchySection(const std::string& name);

// Whether `file` holds a hierarchy for `metric`, fitting or not (its header
// alone is looked at: loadContractionHierarchy says whether it can be used).
bool holdsContractionHierarchy(const Graph::GraphFile& file, Graph::Metric metric);

// Puts `hierarchy` into the graph file at `path` as it is now, atomically:
// every section the file holds stays, the hierarchies of other metrics
// included, except an older hierarchy of the same metric, which it
// replaces. Call it as soon as a hierarchy is built, so that a build of
// another metric that is stopped later loses nothing. Refuses (false, the
// reason naming the file in `error`, the file unchanged) a file that cannot
// be read or whose graph is not the hierarchy's. Calls from several threads
// of one process take turns.
bool storeContractionHierarchy(const std::string& path, const ContractionHierarchy& hierarchy,
                               std::string& error);

enum class HierarchyLoad {
    Loaded,
    // The file holds no hierarchy for the metric.
    Absent,
    // The file holds one that must not be used: `error` says why.
    Refused,
};

// Takes the hierarchy for `metric` from `file`, whose arrays are viewed in
// place, after checking its header against the metric and against `graph`
// (the graph of that file, or one that should be equal to it) and its
// arrays' sizes against each other.
HierarchyLoad loadContractionHierarchy(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                                       Graph::Metric metric, ContractionHierarchy& hierarchy,
                                       std::string& error);

// The hierarchies of `graph` for both metrics, travel time first: taken from
// `file` (the graph file that `graph` was mapped from, or null) where it
// holds fitting ones, built otherwise (with progress on `log`), each stored
// into that file as soon as it is built (storeContractionHierarchy), so
// that the next start maps them. Says on `log` what it did and why.
std::vector<ContractionHierarchy> loadOrBuildContractionHierarchies(const Graph::RoadGraph& graph,
                                                                    const Graph::GraphFile* file,
                                                                    std::ostream& log);

} // namespace Routing
