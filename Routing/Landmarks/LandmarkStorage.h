#pragma once

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Landmarks/LandmarkSelection.h"
#include "Routing/Landmarks/Landmarks.h"

#include <ostream>
#include <string>
#include <vector>

namespace Routing {

// Landmarks as extra sections of the graph file, one set per metric
// ("alt.time.*", "alt.length.*"): the landmark nodes, both distance arrays
// and a header that tags them with the metric, the count and the
// fingerprint of the graph they were computed for.

// Whether a section belongs to stored landmarks (of any metric).
bool isLandmarkSection(const std::string& name);

// Rewrites the graph file at `path` (which must hold `graph`) with
// `landmarks` in place of any landmarks it held, keeping its other sections,
// atomically (see Graph::writeGraphFile). On failure returns false with the
// reason, naming the file, in `error`.
bool storeLandmarks(const std::string& path, const Graph::RoadGraph& graph,
                    const std::vector<const Landmarks*>& landmarks, std::string& error);

enum class LandmarkLoad {
    Loaded,
    // The file holds no landmarks for the metric.
    Absent,
    // The file holds some that must not be used: `error` says why.
    Refused,
};

// Takes the landmarks for `metric` from `file`, viewed in place, after
// checking their header against the metric and `graph`, their arrays' sizes
// against each other, their nodes against the graph's and every distance
// against what a search can give (within Graph::maxPathWeight or
// infiniteDistance; a landmark's own 0).
LandmarkLoad loadLandmarks(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                           Graph::Metric metric, Landmarks& landmarks, std::string& error);

// The landmarks of `graph` for both metrics, travel time first: taken from
// `file` (the graph file `graph` was mapped from, or null) where it holds
// fitting ones, selected otherwise (with progress on `log`, both metrics side
// by side) and then stored in that file. Says on `log` what it did and why.
std::vector<Landmarks> loadOrSelectLandmarks(const Graph::RoadGraph& graph,
                                             const Graph::GraphFile* file, std::ostream& log,
                                             LandmarkOptions options = {});

} // namespace Routing
