#pragma once

#include "Algorithms/Routing/RouteAlgorithm.h"

// Dijkstra's algorithm as a plug-in: its search space is the disc around the
// source out to the target's distance.
class DijkstraAlgorithm : public RouteAlgorithm {
public:
    explicit DijkstraAlgorithm(const Graph::RoadGraph& graph);

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;
};
