#pragma once

#include "DataStructures/Graph/ArcList.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Import {

// How far an import has read: a small file is read once, a large one twice
// (see OSMImportOptions).
struct OSMImportProgress {
    int pass = 1;
    int passes = 2;
    std::uint64_t bytesRead = 0;
    std::uint64_t fileSize = 0;
};

struct OSMImportOptions {
    // Threads that decode the file's blocks; 0 lets libosmium choose (all
    // cores but two, or OSMIUM_POOL_THREADS).
    int threads = 0;
    // A file up to this size is read once, keeping every node's position
    // until the ways have named theirs (16 bytes per node in the file); a
    // larger one twice, first for the ways, then for the positions of only
    // their nodes, which is slower but holds much less where most nodes are
    // not on roads (buildings, land use), as in a country's extract.
    std::uint64_t maxBytesToReadOnce = std::uint64_t{64} << 20;
    // Called after each block of data; see ProgressLine for a terminal.
    std::function<void(const OSMImportProgress&)> progress;
};

struct OSMImportReport {
    std::uint64_t nodesRead = 0;
    std::uint64_t waysRead = 0;
    std::uint64_t routableWays = 0;
    // Nodes that routable ways refer to but the file lacks (an extract cut
    // at its border), and the segments lost with them.
    std::uint64_t missingNodes = 0;
    std::uint64_t skippedSegments = 0;
};

// Reads an OpenStreetMap file (PBF, or XML, either also gzip or bzip2
// compressed; the format follows from the name, e.g. "x.osm.pbf",
// "x.osm.bz2") into an arc list with the car profile of CarProfile.h: the
// nodes of routable ways (in the order of their ids) and one arc per
// direction a car may take between consecutive nodes of a way. A segment
// with an end missing from the file is skipped and counted.
//
// On failure (no such file, not OSM data, truncated, no routable way)
// returns false and sets `error` to one line naming the file.
bool importOSM(const std::string& fileName, Graph::ArcList& arcList, std::string& error,
               const OSMImportOptions& options = {}, OSMImportReport* report = nullptr);

} // namespace Import
