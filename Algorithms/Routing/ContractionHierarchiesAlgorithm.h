#pragma once

#include "Algorithms/Routing/PendingHierarchy.h"
#include "Algorithms/Routing/RouteAlgorithm.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <memory>

// Contraction hierarchies as a plug-in: its search space is two thin upward
// trees, a few hundred nodes where Dijkstra settles a city. Holds one
// hierarchy per metric and answers on the one that `travelTime` picks; while
// that one is not there yet, a run throws AlgorithmUnavailable saying why.
class ContractionHierarchiesAlgorithm : public RouteAlgorithm {
public:
    // Both hierarchies are of `graph` and outlive the plug-in.
    ContractionHierarchiesAlgorithm(const Graph::RoadGraph& graph,
                                    const Routing::ContractionHierarchy& travelTime,
                                    const Routing::ContractionHierarchy& length);
    // Hierarchies that a server may still be building; they outlive the plug-in.
    ContractionHierarchiesAlgorithm(const Graph::RoadGraph& graph,
                                    const PendingHierarchy& travelTime,
                                    const PendingHierarchy& length);

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;

private:
    // Set by the first constructor only.
    std::unique_ptr<PendingHierarchy> ownTravelTime, ownLength;
    const PendingHierarchy& travelTime;
    const PendingHierarchy& length;
};
