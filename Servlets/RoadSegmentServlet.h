#pragma once

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Server/Servlet.h"
#include "Servlets/MapFileWatch.h"

#include <cstdint>
#include <string>
#include <vector>

// The road segments a front-end lets its user pick, e.g. to close them: a
// segment is a pair of nodes joined by arcs in one or both directions, told
// by the ids of those arcs (forward arc ids, as a query's closures name
// them) and its two positions.
//
//   GET /roadSegment?lat=<deg>&lng=<deg>
//     {"Arcs":[a,b],"From":[lat,lng],"To":[lat,lng]}: of the segments at the
//     node nearest the point, the one nearest the point; 404 when it is
//     farther than the limit.
//   GET /roadSegment?arcs=<id>,<id>,...
//     {"Segments":[{"Arcs":..,"From":..,"To":..},...]}: the segment of each
//     arc, once, in the order of the ids.
//
// "Arcs" lists every arc between the two nodes, ascending; "From" and "To"
// are the tail and head of the first. A value that is not in its exact form
// is refused with 400, naming it; a map file written in place under the
// server, with 503 (MapFileWatch), as the queries are.
class RoadSegmentServlet : public Orvane::Servlet {
public:
    using Tree = CoordinateTree<Geometry::GeoMetirc>;

    RoadSegmentServlet(const Graph::RoadGraph& graph, const Tree& tree, double maxDistanceInM,
                       const Orvane::MapFileWatch* mapFile = nullptr);

    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info* info) override;

private:
    struct Segment {
        std::vector<std::uint32_t> arcs;
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };

    // The segment between `a` and `b`, which some arc joins.
    Segment segmentBetween(std::uint32_t a, std::uint32_t b) const;
    std::uint32_t tailOf(std::uint32_t arc) const;
    std::string segmentJSON(const Segment& segment) const;

    void answerNearest(Orvane::mg_connection* connection, const Geometry::Point& point) const;
    void answerArcs(Orvane::mg_connection* connection, const std::string& list) const;

    const Graph::RoadGraph* graph;
    const Tree* tree;
    double maxDistanceInM;
    const Orvane::MapFileWatch* mapFile;
};
