/*
 * Answers each route with a bidirectional Dijkstra query and leaves timing and presentation to
 * RouteResult::run.
 */
#include "Algorithms/Routing/BidirectionalDijkstraAlgorithm.h"

#include "Routing/BidirectionalDijkstra.h"
#include "Utilities/Vorla.h"

BidirectionalDijkstraAlgorithm::BidirectionalDijkstraAlgorithm(const Graph::RoadGraph& graph)
    : RouteAlgorithm(graph, {"Bidirectional Dijkstra", Vorla::violet, Vorla::green}) {}

Result BidirectionalDijkstraAlgorithm::route(std::uint32_t source, std::uint32_t target,
                                             const RouteResult::Request& request) {
    // Lives for this call only, so the query object carries nothing over to the next route.
    Routing::BidirectionalDijkstra query(graph, request.metric);
    return RouteResult::run(query, graph, style, request, source, target);
}
