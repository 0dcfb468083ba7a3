#pragma once

#include "Algorithms/Routing/RouteAlgorithm.h"
#include "Routing/Landmarks/Landmarks.h"

#include <vector>

// ALT (A* with landmark bounds) as a plug-in: its search space is a narrow
// band towards the target. Holds the landmarks of both metrics; the answer
// is the route's result and a second result, "Landmarks", that marks the
// landmarks of the metric searched, each node captioned with its number.
class ALTAlgorithm : public RouteAlgorithm {
public:
    // Both sets are of `graph` and outlive the plug-in.
    ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                 const Routing::Landmarks& length);

    std::vector<Result> run(NodeId source, NodeId target) override;

protected:
    Result route(std::uint32_t source, std::uint32_t target,
                 const RouteResult::Request& request) override;

private:
    const Routing::Landmarks& landmarksFor(Graph::Metric metric) const {
        return metric == Graph::Metric::TravelTime ? travelTime : length;
    }

    const Routing::Landmarks& travelTime;
    const Routing::Landmarks& length;
};
