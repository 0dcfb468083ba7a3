#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Server/Servlet.h"

#include <cstddef>
#include <string>

// The road network as lines, for a front-end to draw where it has no map
// tiles: each pair of nodes joined by an arc, once, whichever way the arcs
// run. The document is written once, when the servlet is made, and served
// as it is:
//
//   {"Scale":100000,"Nodes":[lat,lon,...],"Segments":[step,offset,...]}
//
// Every number is a whole one and a difference: a node's latitude and
// longitude in 1/Scale degrees from the node before it (nodes in id order,
// which follows a Hilbert curve, so the steps are short), a segment's first
// node from the first node of the segment before it, its second node as an
// offset from its first. Only nodes of some segment are listed. Above
// `maxSegments` segments the fastest roads are kept, so that a country's
// overview stays light.
class RoadOverviewServlet : public Orvane::Servlet {
public:
    static constexpr std::size_t defaultMaxSegments = 100000;
    static constexpr int scale = 100000;

    explicit RoadOverviewServlet(const Graph::RoadGraph& graph,
                                 std::size_t maxSegments = defaultMaxSegments);

    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info* info) override;

    const std::string& document() const { return text; }
    std::size_t segmentCount() const { return segments; }

private:
    std::string text;
    std::size_t segments = 0;
};
