#pragma once

#include "DataStructures/Graph/ArcList.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <string>

// Road graphs in the format of the 9th DIMACS Implementation Challenge, in
// which researchers exchange them: a ".gr" file of arcs ("p sp <nodes>
// <arcs>", then "a <tail> <head> <weight>", ids from 1) and a ".co" file of
// coordinates ("p aux sp co <nodes>", then "v <id> <x> <y>", x the longitude
// and y the latitude in millionths of a degree). Lines that begin with "c"
// are comments.
namespace Import {

struct DIMACSReadOptions {
    // What the weights of the ".gr" file are; the other metric is derived:
    // the length from the coordinates (haversine), or the travel time from
    // the length at `speedInKmh`.
    Graph::Metric weights = Graph::Metric::TravelTime;
    double speedInKmh = 50.0;
};

// The ".co" file that belongs to a ".gr" file: the same name ending in ".co"
// instead of ".gr" (appended when the name does not end in ".gr").
std::string dimacsCoordinatesPath(const std::string& graphPath);

// Reads both files into `arcList` (node id = DIMACS id - 1). On failure
// returns false with one line in `error` naming the file and, for a bad line,
// its number ("road.gr:12: ...").
bool readDIMACS(const std::string& graphPath, const std::string& coordinatesPath,
                const DIMACSReadOptions& options, Graph::ArcList& arcList, std::string& error);

// Writes `graph` as a ".gr" file with the weights of `metric` and a ".co"
// file of its positions (rounded to millionths of a degree), each atomically.
bool writeDIMACS(const Graph::RoadGraph& graph, Graph::Metric metric, const std::string& graphPath,
                 const std::string& coordinatesPath, std::string& error);

} // namespace Import
