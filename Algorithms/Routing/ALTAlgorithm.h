#pragma once

#include "Algorithms/Routing/PendingLandmarks.h"
#include "Algorithms/Routing/PendingQuery.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/Landmarks.h"

#include <memory>
#include <vector>

// ALT's query over the landmarks the server holds at the run. Landmark
// bounds stay lower bounds under closures: changes only lengthen paths.
struct ALTOverLandmarks {
    static Routing::ALT make(const Graph::RoadGraph& graph, const Routing::Landmarks& landmarks) {
        return Routing::ALT(graph, landmarks.metric(), Routing::LandmarkPotential(landmarks));
    }
};
using PendingALTQuery = PendingQuery<Routing::ALT, Routing::Landmarks, ALTOverLandmarks>;

// ALT (A* with landmark bounds) as a plug-in: its search space is a narrow
// band towards the target. Holds the landmarks of both metrics; the answer
// is the route's result, with "Landmarks" (their number), and a second
// result, "Landmarks", that marks the landmarks of the metric searched, each
// node captioned with its number.
class ALTAlgorithm : public RoutePlugin<PendingALTQuery> {
public:
    // Both sets are of `graph` and outlive the plug-in.
    ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                 const Routing::Landmarks& length);
    // Landmarks that a server may still be selecting; they outlive the plug-in.
    ALTAlgorithm(const Graph::RoadGraph& graph, const PendingLandmarks& travelTime,
                 const PendingLandmarks& length);

    std::vector<Result> run(NodeId source, NodeId target) override;

private:
    ALTAlgorithm(const Graph::RoadGraph& graph, std::unique_ptr<PendingLandmarks> travelTime,
                 std::unique_ptr<PendingLandmarks> length);

    const PendingLandmarks& landmarksFor(Graph::Metric metric) const {
        return metric == Graph::Metric::TravelTime ? travelTime : length;
    }

    // Set by the first constructor only.
    std::unique_ptr<PendingLandmarks> ownTravelTime, ownLength;
    const PendingLandmarks& travelTime;
    const PendingLandmarks& length;
};
