#pragma once

#include "Algorithms/Routing/RouteAlgorithm.h"

// Bidirectional Dijkstra as a plug-in: its search space is two smaller discs,
// one around the source and one around the target.
class BidirectionalDijkstraAlgorithm : public RouteAlgorithm {
public:
    explicit BidirectionalDijkstraAlgorithm(const Graph::RoadGraph& graph);

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;
};
