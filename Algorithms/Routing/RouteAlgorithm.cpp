#include "Algorithms/Routing/RouteAlgorithm.h"

#include <string>
#include <utility>

namespace {
const char* const maxShownParameter = "maxShownSettled";
}

RouteAlgorithm::RouteAlgorithm(const Graph::RoadGraph& graph, RouteResult::Style style)
    : graph(graph), style(std::move(style)) {
    addParameter(Parameter("bool", "travelTime", "fastest route (off: shortest)", "true", true));
    addParameter(Parameter("bool", "searchSpace", "show the settled nodes", "true", true));
    addParameter(Parameter("int", "maxSettled", "limit on settled nodes (0: none)", "0", true, "0",
                           "", "1000"));
    setMaxShownSettledNodes(100000);
}

void RouteAlgorithm::setMaxShownSettledNodes(std::uint32_t maxShown) {
    hiddenParameters[maxShownParameter] = Parameter(
        "int", maxShownParameter, "settled nodes shown at most", std::to_string(maxShown));
}

std::vector<Result> RouteAlgorithm::run(int source, int target) {
    RouteResult::Request request;
    request.metric =
        getParameter<bool>("travelTime") ? Graph::Metric::TravelTime : Graph::Metric::Length;
    request.searchSpace = getParameter<bool>("searchSpace");
    // A negative limit is read as none, as 0 is.
    const int maxSettled = getParameter<int>("maxSettled");
    request.maxSettled = maxSettled > 0 ? static_cast<std::uint32_t>(maxSettled) : 0;
    const int maxShown = getParameter<int>(maxShownParameter);
    request.maxShownSettled = maxShown > 0 ? static_cast<std::uint32_t>(maxShown) : 0;
    return {route(static_cast<std::uint32_t>(source), static_cast<std::uint32_t>(target), request)};
}
