#pragma once

#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/Landmarks.h"

#include <vector>

// ALT (A* with landmark bounds) as a plug-in: its search space is a narrow
// band towards the target. Holds the landmarks of both metrics; the answer
// is the route's result, with "Landmarks" (their number), and a second
// result, "Landmarks", that marks the landmarks of the metric searched, each
// node captioned with its number.
class ALTAlgorithm : public RoutePlugin<Routing::ALT> {
public:
    // Both sets are of `graph` and outlive the plug-in.
    ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                 const Routing::Landmarks& length);

    std::vector<Result> run(NodeId source, NodeId target) override;

private:
    const Routing::Landmarks& landmarksFor(Graph::Metric metric) const {
        return metric == Graph::Metric::TravelTime ? travelTime : length;
    }

    const Routing::Landmarks& travelTime;
    const Routing::Landmarks& length;
};
