#pragma once

#include "DataStructures/Geometry/Point.h"
#include "Results/Result.h"

#include <string>
#include <vector>

// The "ResultSet" document of resultsToJSON in its compact form, for answers
// of millions of nodes: no indentation, every number in the shortest text
// that reads back exactly (std::to_chars), and what nodes share said once.
// It differs from the indented form in two places:
//  - a path holds "Coordinates":[lat,lon,lat,lon,...] instead of
//    "Nodes":[{"Lat":..,"Lon":..},...];
//  - "Nodes" is a list of groups, {"Info":..,"Color":..,"Coordinates":[lat,
//    lon,...]}, one per run of consecutive nodes of the same info and
//    colour, in the nodes' order, instead of one {"Info","Color","Pos"}
//    object per node.
// Everything else ("Info", "Color", "Function", "Parameter", the order of
// results) is as in the indented form. Node ids outside `points` are left
// out with a warning line, as there.
std::string resultsToCompactJSON(const std::vector<Result>& results,
                                 const std::vector<Geometry::Point>& points);
