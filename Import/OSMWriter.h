#pragma once

#include "DataStructures/Graph/ArcList.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <string>

namespace Import {

// Writes a graph as OpenStreetMap data (PBF for "x.osm.pbf", XML for
// "x.osm", compressed for "x.osm.gz" or "x.osm.bz2") that importOSM reads
// back into the same arcs: node k becomes OSM node k + 1, and the arcs are
// chained into ways whose highway class, maxspeed and oneway tags give each
// arc its travel time under the car profile. Lengths come back from the
// positions, so they are the same where the positions lie on OSM's grid of
// 1e-7 degrees (as those of an imported graph do); an arc of length 0 comes
// back with time 0.
//
// Returns false and sets `error` (one line naming the file) on failure.
bool writeOSM(const std::string& fileName, const Graph::ArcList& arcList, std::string& error);
bool writeOSM(const std::string& fileName, const Graph::RoadGraph& graph, std::string& error);

} // namespace Import
