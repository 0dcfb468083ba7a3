/*
 * Makes a road graph from a path, whose ending alone decides how it is read. A graph file is
 * opened and its graph taken as it is; other files are read into an arc list, built into a graph
 * and then checked, unless the caller takes over the check.
 */
#include "Import/RoadGraphLoader.h"

#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Import/DIMACS.h"
#include "Import/OSMImport.h"
#include "Import/ProgressLine.h"

#include <memory>

#include <utility>

namespace Import {

namespace {

// The size is compared first, as the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

MapFileKind mapFileKind(const std::string& path) {
    // Upper and lower case differ here, so "x.PBF" counts as a graph file.
    for (const char* suffix : {".osm.pbf", ".pbf", ".osm", ".osm.gz", ".osm.bz2"}) {
        if (endsWith(path, suffix))
            return MapFileKind::OpenStreetMap;
    }
    if (endsWith(path, ".gr"))
        return MapFileKind::DIMACS;
    return MapFileKind::GraphFile;
}

bool loadRoadGraph(const std::string& path, const LoadOptions& options, LoadedRoadGraph& loaded,
                   std::string& error) {
    loaded.kind = mapFileKind(path);
    if (loaded.kind == MapFileKind::GraphFile) {
        std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
        if (!file)
            return false;
        loaded.graph = file->graph();
        // The file moves into the result because it holds the mapping, which must outlast this
        // function.
        loaded.file = std::move(file);
        return true;
    }

    Graph::ArcList arcList;
    if (loaded.kind == MapFileKind::OpenStreetMap) {
        OSMImportOptions importOptions;
        std::unique_ptr<ProgressLine> progress;
        if (options.showProgress) {
            progress = std::make_unique<ProgressLine>(path);
            importOptions.progress = [&](const OSMImportProgress& p) { progress->update(p); };
        }
        const bool imported = importOSM(path, arcList, error, importOptions);
        // Clears the line before any error is returned, so that the caller's message does not land
        // behind the percentage.
        if (progress)
            progress->finish();
        if (!imported)
            return false;
    } else {
        DIMACSReadOptions readOptions;
        readOptions.weights =
            options.dimacsWeightsAreLengths ? Graph::Metric::Length : Graph::Metric::TravelTime;
        readOptions.speedInKmh = options.dimacsSpeedInKmh;
        if (!readDIMACS(path, dimacsCoordinatesPath(path), readOptions, arcList, error))
            return false;
    }
    Graph::BuildOptions buildOptions;
    buildOptions.keepAllComponents = options.keepAllComponents;
    loaded.graph = Graph::buildRoadGraph(std::move(arcList), buildOptions, &loaded.build);
    // The builder may drop components, so even a successful import can end without nodes.
    if (loaded.graph.numNodes() == 0) {
        error = path + ": no road network left to route on.";
        return false;
    }
    if (options.leaveCheckToCaller)
        return true;
    error = importedGraphProblem(path, loaded.graph);
    return error.empty();
}

std::string importedGraphProblem(const std::string& path, const Graph::RoadGraph& graph) {
    // Empty means no problem to the callers, so the path is put only before a real one.
    const std::string problem =
        Graph::roadGraphProblem(graph.arrays(), ArrayView<Geometry::Point>(graph.positions()));
    return problem.empty() ? problem : path + ": " + problem;
}

} // namespace Import
