/*
 * Answers each route with a plain Dijkstra query on the requested metric, needing no prepared data
 * beyond the graph.
 */
#include "Algorithms/Routing/DijkstraAlgorithm.h"

#include "Routing/Dijkstra.h"
#include "Utilities/Vorla.h"

DijkstraAlgorithm::DijkstraAlgorithm(const Graph::RoadGraph& graph)
    : RouteAlgorithm(graph, {"Dijkstra", Vorla::blue, Vorla::cyan}) {}

Result DijkstraAlgorithm::route(std::uint32_t source, std::uint32_t target,
                                const RouteResult::Request& request) {
    Routing::Dijkstra query(graph, request.metric);
    return RouteResult::run(query, graph, style, request, source, target);
}
