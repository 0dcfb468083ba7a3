/*
 * Runs the route search over landmarks and then adds the landmarks themselves to the answer. The
 * constructors all end in the one that takes PendingLandmarks, so a run need not know whether the
 * plug-in or the server owns them.
 */
#include "Algorithms/Routing/ALTAlgorithm.h"

#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <string>
#include <utility>

ALTAlgorithm::ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                           const Routing::Landmarks& length)
    : ALTAlgorithm(graph, std::make_unique<PendingLandmarks>(travelTime),
                   std::make_unique<PendingLandmarks>(length)) {}

ALTAlgorithm::ALTAlgorithm(const Graph::RoadGraph& graph,
                           std::unique_ptr<PendingLandmarks> ownedTravelTime,
                           std::unique_ptr<PendingLandmarks> ownedLength)
    : ALTAlgorithm(graph, *ownedTravelTime, *ownedLength) {
    // The references were bound to these objects by the delegated constructor. Moving a unique_ptr
    // leaves its object where it is, so they stay valid, now for the plug-in's life.
    ownTravelTime = std::move(ownedTravelTime);
    ownLength = std::move(ownedLength);
}

ALTAlgorithm::ALTAlgorithm(const Graph::RoadGraph& graph, const PendingLandmarks& travelTime,
                           const PendingLandmarks& length)
    : RoutePlugin(graph, {"ALT", Vorla::orange, Vorla::red}, PendingALTQuery(graph, travelTime),
                  PendingALTQuery(graph, length)),
      travelTime(travelTime), length(length) {
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the landmarks are given in the wrong order");
}

std::vector<Result> ALTAlgorithm::run(NodeId source, NodeId target) {
    std::vector<Result> results = RoutePlugin::run(source, target);
    // Chosen by the parameter "travelTime", so the marked nodes belong to the metric the route was
    // asked for.
    const Routing::Landmarks& landmarks =
        landmarksFor(getParameter<bool>("travelTime") ? Graph::Metric::TravelTime
                                                      : Graph::Metric::Length)
            .get();
    results.front().parameters.emplace_back("Landmarks", std::to_string(landmarks.count()));
    Result shown("Landmarks", Vorla::blue);
    // Captions count from 1: landmark 0 is shown as "L1".
    for (std::uint32_t i = 0; i < landmarks.count(); ++i)
        shown.nodes.emplace_back("L" + std::to_string(i + 1), Vorla::blue, landmarks.node(i));
    results.push_back(std::move(shown));
    return results;
}
