#pragma once

#include "Algorithms/Routing/PendingLandmarks.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/Landmarks.h"

#include <memory>
#include <vector>

// ALT's query on whatever the server holds at the run: the published
// landmarks, or AlgorithmUnavailable saying why there are none yet.
class PendingALTQuery {
public:
    using Workspace = Routing::ALT::Workspace;

    PendingALTQuery(const Graph::RoadGraph& graph, const PendingLandmarks& landmarks)
        : graph(graph), landmarks(landmarks) {}

    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled) const {
        return query().run(workspace, source, target, maxSettled);
    }
    // Landmark bounds stay lower bounds: changes only lengthen paths.
    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled, const Routing::ArcChanges& changes) const {
        return query().run(workspace, source, target, maxSettled, changes);
    }
    Routing::Path path(const Workspace& workspace) const { return query().path(workspace); }

private:
    Routing::ALT query() const {
        return Routing::ALT(graph, landmarks.metric(), Routing::LandmarkPotential(landmarks.get()));
    }

    const Graph::RoadGraph& graph;
    const PendingLandmarks& landmarks;
};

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
