#pragma once

#include "Algorithms/Routing/RouteAlgorithm.h"
#include "Routing/GreatCirclePotential.h"

// A* as a plug-in: its search space leans towards the target. The bounds of
// both metrics are computed once, here, since each needs a pass over every
// arc.
class AStarAlgorithm : public RouteAlgorithm {
public:
    explicit AStarAlgorithm(const Graph::RoadGraph& graph);

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;

private:
    const Routing::GreatCirclePotential travelTimeBound;
    const Routing::GreatCirclePotential lengthBound;
};
