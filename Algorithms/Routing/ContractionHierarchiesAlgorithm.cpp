/*
 * Picks the hierarchy of the requested metric and runs one query over it. Both constructors leave
 * route with the same two references, whether to wrappers made here or to the server's own.
 */
#include "Algorithms/Routing/ContractionHierarchiesAlgorithm.h"

#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

// The wrappers must exist before the references bind to them. Members are initialised in the order
// the class declares them, so the owning pointers have to stay declared ahead of the references.
ContractionHierarchiesAlgorithm::ContractionHierarchiesAlgorithm(
    const Graph::RoadGraph& graph, const Routing::ContractionHierarchy& travelTime,
    const Routing::ContractionHierarchy& length)
    : RouteAlgorithm(graph, {"Contraction hierarchies", Vorla::green, Vorla::violet}),
      ownTravelTime(std::make_unique<PendingHierarchy>(travelTime)),
      ownLength(std::make_unique<PendingHierarchy>(length)), travelTime(*ownTravelTime),
      length(*ownLength) {
    // Swapped arguments have the same type and would compile, but length queries would then run on
    // travel times.
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the hierarchies are given in the wrong order");
}

// The owning pointers stay null here, and the references lead straight to the caller's objects.
ContractionHierarchiesAlgorithm::ContractionHierarchiesAlgorithm(const Graph::RoadGraph& graph,
                                                                 const PendingHierarchy& travelTime,
                                                                 const PendingHierarchy& length)
    : RouteAlgorithm(graph, {"Contraction hierarchies", Vorla::green, Vorla::violet}),
      travelTime(travelTime), length(length) {
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the hierarchies are given in the wrong order");
}

Result ContractionHierarchiesAlgorithm::route(std::uint32_t source, std::uint32_t target,
                                              const RouteResult::Request& request) {
    // Throws while the metric's hierarchy is not there.
    const Routing::ContractionHierarchy& hierarchy =
        (request.metric == Graph::Metric::TravelTime ? travelTime : length).get();
    // Built only after get has returned, so a hierarchy that is not ready ends the call before any
    // search.
    Routing::ContractionHierarchyQuery query(graph, hierarchy);
    return RouteResult::run(query, graph, style, request, source, target);
}
