#pragma once

#include "Algorithms/Routing/RouteAlgorithm.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

// Contraction hierarchies as a plug-in: its search space is two thin upward
// trees, a few hundred nodes where Dijkstra settles a city. Holds one
// hierarchy per metric and answers on the one that `travelTime` picks.
class ContractionHierarchiesAlgorithm : public RouteAlgorithm {
public:
    // Both hierarchies are of `graph` and outlive the plug-in.
    ContractionHierarchiesAlgorithm(const Graph::RoadGraph& graph,
                                    const Routing::ContractionHierarchy& travelTime,
                                    const Routing::ContractionHierarchy& length);

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;

private:
    const Routing::ContractionHierarchy& travelTime;
    const Routing::ContractionHierarchy& length;
};
