#pragma once

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"

#include <optional>
#include <string>

namespace Import {

enum class MapFileKind { GraphFile, OpenStreetMap, DIMACS };

// By the name: ".osm.pbf", ".pbf", ".osm", ".osm.gz", ".osm.bz2" are
// OpenStreetMap, ".gr" is DIMACS (its coordinates in the ".co" beside it),
// anything else a graph file.
MapFileKind mapFileKind(const std::string& path);

struct LoadOptions {
    bool keepAllComponents = false;
    bool dimacsWeightsAreLengths = false;
    double dimacsSpeedInKmh = 50.0;
    // A progress line during an import (on a terminal only).
    bool showProgress = false;
    // Leaves the check of an imported graph (importedGraphProblem) to the
    // caller, who may run it beside other work, such as writing its file.
    bool leaveCheckToCaller = false;
};

struct LoadedRoadGraph {
    Graph::RoadGraph graph;
    MapFileKind kind = MapFileKind::GraphFile;
    // Set for a graph file: it holds the mapping and any derived data.
    std::optional<Graph::GraphFile> file;
    // Set for an import.
    Graph::BuildReport build;
};

// Maps a graph file, or imports an OpenStreetMap or DIMACS file and builds
// its graph. On failure returns false with one line naming the file in
// `error`.
bool loadRoadGraph(const std::string& path, const LoadOptions& options, LoadedRoadGraph& loaded,
                   std::string& error);

// Why the graph imported from `path` cannot be searched (see
// roadGraphProblem; its arcs fit, but their paths together may not), in one
// line naming the file; or the empty text.
std::string importedGraphProblem(const std::string& path, const Graph::RoadGraph& graph);

} // namespace Import
