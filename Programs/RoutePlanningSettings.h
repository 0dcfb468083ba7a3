#pragma once

#include "Server/ServingLimits.h"

#include <string>

namespace Orvane {

// The command line of the route-planning server.
struct RoutePlanningSettings {
    std::string rootDirectory;
    // A graph file, an OpenStreetMap file or a DIMACS .gr file (with its .co).
    std::string mapFile;
    int port = 8080;
    double maxSnapDistanceInM = 1000.0;
    // Keep every component of an imported network, not only the largest.
    bool keepAllComponents = false;
    // What the weights of a DIMACS .gr file are, and the speed that turns
    // lengths into travel times when they are lengths.
    bool dimacsWeightsAreLengths = false;
    double dimacsSpeedInKmh = 50.0;
    // Build the contraction hierarchies the graph file lacks once the server
    // listens; off, their queries say that they are not there.
    bool buildHierarchies = true;
    // Where an OpenStreetMap or DIMACS map's graph file is kept; empty:
    // beside the map.
    std::string cacheFolder;
    // Time limit per run, waiting bound, address, workers, runs side by side.
    ServingLimits limits = ServingLimits::forRoutePlanning();
};

// Reads the options; prints the usage and ends with status 0 for "-h", with
// status 2 for a word that is no option of the program (or an option
// without its value), and names the bad value and ends with status 1 for a
// value it cannot use.
RoutePlanningSettings readRoutePlanningSettings(int argc, char** argv);

} // namespace Orvane
