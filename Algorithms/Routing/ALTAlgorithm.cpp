#include "Algorithms/Routing/ALTAlgorithm.h"

#include "Routing/Landmarks/ALT.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <string>

ALTAlgorithm::ALTAlgorithm(const Graph::RoadGraph& graph, const Routing::Landmarks& travelTime,
                           const Routing::Landmarks& length)
    : RouteAlgorithm(graph, {"ALT", Vorla::orange, Vorla::red}), travelTime(travelTime),
      length(length) {
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the landmarks are given in the wrong order");
}

std::vector<Result> ALTAlgorithm::run(NodeId source, NodeId target) {
    std::vector<Result> results = RouteAlgorithm::run(source, target);
    const Routing::Landmarks& landmarks = landmarksFor(
        getParameter<bool>("travelTime") ? Graph::Metric::TravelTime : Graph::Metric::Length);
    Result shown("Landmarks", Vorla::blue);
    for (std::uint32_t i = 0; i < landmarks.count(); ++i)
        shown.nodes.emplace_back("L" + std::to_string(i + 1), Vorla::blue, landmarks.node(i));
    results.push_back(std::move(shown));
    return results;
}

Result ALTAlgorithm::route(std::uint32_t source, std::uint32_t target,
                           const RouteResult::Request& request) {
    Routing::ALT query(graph, request.metric,
                       Routing::LandmarkPotential(landmarksFor(request.metric)));
    Result result = RouteResult::run(query, graph, style, request, source, target);
    result.parameters.emplace_back("Landmarks",
                                   std::to_string(landmarksFor(request.metric).count()));
    return result;
}
