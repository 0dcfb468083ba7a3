#include "Algorithms/Routing/ALTAlgorithm.h"

#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <string>

ALTAlgorithm::ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                           const Routing::Landmarks& length)
    : RoutePlugin(
          graph, {"ALT", Vorla::orange, Vorla::red},
          Routing::ALT(graph, Graph::Metric::TravelTime, Routing::LandmarkPotential(travelTime)),
          Routing::ALT(graph, Graph::Metric::Length, Routing::LandmarkPotential(length))),
      travelTime(travelTime), length(length) {
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the landmarks are given in the wrong order");
}

std::vector<Result> ALTAlgorithm::run(NodeId source, NodeId target) {
    std::vector<Result> results = RoutePlugin::run(source, target);
    const Routing::Landmarks& landmarks = landmarksFor(request().metric);
    results.front().parameters.emplace_back("Landmarks", std::to_string(landmarks.count()));
    Result shown("Landmarks", Vorla::blue);
    for (std::uint32_t i = 0; i < landmarks.count(); ++i)
        shown.nodes.emplace_back("L" + std::to_string(i + 1), Vorla::blue, landmarks.node(i));
    results.push_back(std::move(shown));
    return results;
}
