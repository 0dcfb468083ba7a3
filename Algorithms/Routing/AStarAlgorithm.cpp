/*
 * Answers each route with an A* query made for that call, steered by one of two bounds that the
 * plug-in keeps.
 */
#include "Algorithms/Routing/AStarAlgorithm.h"

#include "Routing/AStar.h"
#include "Utilities/Vorla.h"

AStarAlgorithm::AStarAlgorithm(const Graph::RoadGraph& graph)
    : RouteAlgorithm(graph, {"A*", Vorla::red, Vorla::orange}),
      travelTimeBound(graph, Graph::Metric::TravelTime), lengthBound(graph, Graph::Metric::Length) {
}

Result AStarAlgorithm::route(std::uint32_t source, std::uint32_t target,
                             const RouteResult::Request& request) {
    const bool travelTime = request.metric == Graph::Metric::TravelTime;
    // Bound and metric must match: a travel-time bound is no lower bound on lengths.
    Routing::AStar query(graph, request.metric, travelTime ? travelTimeBound : lengthBound);
    return RouteResult::run(query, graph, style, request, source, target);
}
