#include "Algorithms/Routing/RouteAlgorithm.h"

#include <string>
#include <utility>

RouteAlgorithm::RouteAlgorithm(const Graph::RoadGraph& graph, RouteResult::Style style)
    : graph(graph), style(std::move(style)) {
    addParameter(Parameter("bool", "travelTime", "fastest route (off: shortest)", "true", true));
    addParameter(Parameter("bool", "searchSpace", "show the settled nodes", "true", true));
    addParameter(Parameter("int", "maxSettled", "limit on settled nodes (0: none)", "0", true, "0",
                           "", "1000"));
}

void RouteAlgorithm::setMaxShownSettledNodes(std::uint32_t maxShown) {
    maxShownSettled = maxShown;
}

std::vector<Result> RouteAlgorithm::run(NodeId source, NodeId target) {
    RouteResult::Request request;
    request.metric =
        getParameter<bool>("travelTime") ? Graph::Metric::TravelTime : Graph::Metric::Length;
    request.searchSpace = getParameter<bool>("searchSpace");
    // A negative limit is read as none, as 0 is.
    const int maxSettled = getParameter<int>("maxSettled");
    request.maxSettled = maxSettled > 0 ? static_cast<std::uint32_t>(maxSettled) : 0;
    request.maxShownSettled = maxShownSettled;
    return {route(source, target, request)};
}
