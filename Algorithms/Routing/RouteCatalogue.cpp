/*
 * Builds the list of route plug-ins in a fixed order, each owned by its listing. Searches that
 * need no preparation get the graph and a style; the others also get the pending holders for
 * travel time and length, not the data itself. The list can therefore be made while a hierarchy is
 * still being built.
 */
#include "Algorithms/Routing/RouteCatalogue.h"

#include "Algorithms/Routing/ALTAlgorithm.h"
#include "Algorithms/Routing/CCHAlgorithm.h"
#include "Algorithms/Routing/PendingQuery.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/Dijkstra.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <utility>

namespace {

// The hierarchy's query over the hierarchy the server holds at the run. It
// has no closures overload, so a query with closures is refused.
using PendingHierarchyQuery =
    PendingQuery<Routing::ContractionHierarchyQuery, Routing::ContractionHierarchy>;

// Forwards whatever follows the name to the plug-in's own constructor, so plug-ins with different
// constructors share one helper. Plugin must derive from RouteAlgorithm for its pointer to fit the
// listing.
template <typename Plugin, typename... Arguments>
void add(std::vector<RouteListing>& listings, std::string key, std::string name,
         Arguments&&... arguments) {
    listings.push_back({std::move(key), std::move(name),
                        std::make_unique<Plugin>(std::forward<Arguments>(arguments)...)});
}

} // namespace

std::vector<RouteListing> makeRouteAlgorithms(const RouteInputs& in) {
    const Graph::RoadGraph& graph = in.graph;
    using RouteResult::Style;
    // Both holders of a kind have the same type, so swapped ones would compile and answer
    // fastest-route queries with shortest routes. The metric is fixed when a holder is
    // constructed, so this works before anything is published.
    ORVANE_ASSERT(in.travelTimeHierarchy.metric() == Graph::Metric::TravelTime &&
                      in.lengthHierarchy.metric() == Graph::Metric::Length &&
                      in.travelTimeCustomized.metric() == Graph::Metric::TravelTime &&
                      in.lengthCustomized.metric() == Graph::Metric::Length,
                  "the hierarchies are given in the wrong order");
    std::vector<RouteListing> all;
    add<RoutePlugin<Routing::Dijkstra>>(all, "dijkstra", "Dijkstra", graph,
                                        Style{"Dijkstra", Vorla::blue, Vorla::cyan});
    add<RoutePlugin<Routing::AStar>>(all, "astar", "A*", graph,
                                     Style{"A*", Vorla::red, Vorla::orange});
    add<RoutePlugin<Routing::BidirectionalDijkstra>>(
        all, "bidirectionalDijkstra", "Bidirectional Dijkstra", graph,
        Style{"Bidirectional Dijkstra", Vorla::violet, Vorla::green});
    // Each query object keeps a reference to its holder and calls get() on every run, so a
    // hierarchy published later is used without remaking the plug-in. Travel time goes first, then
    // length.
    add<RoutePlugin<PendingHierarchyQuery>>(
        all, "contractionHierarchies", "Contraction hierarchies", graph,
        Style{"Contraction hierarchies", Vorla::green, Vorla::violet},
        PendingHierarchyQuery(graph, in.travelTimeHierarchy),
        PendingHierarchyQuery(graph, in.lengthHierarchy));
    add<ALTAlgorithm>(all, "alt", "ALT (A* with landmarks)", graph, in.travelTimeLandmarks,
                      in.lengthLandmarks);
    add<CCHAlgorithm>(all, "customizableContractionHierarchies",
                      "Customizable contraction hierarchies", graph, in.travelTimeCustomized,
                      in.lengthCustomized);
    return all;
}
