#include "Algorithms/Routing/RouteCatalogue.h"

#include "Algorithms/Routing/ALTAlgorithm.h"
#include "Algorithms/Routing/CCHAlgorithm.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/Dijkstra.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <utility>

namespace {

// The hierarchy's query on whatever the server holds at the run: the
// published hierarchy, or AlgorithmUnavailable saying why there is none.
class PendingHierarchyQuery {
public:
    using Workspace = Routing::ContractionHierarchyQuery::Workspace;

    PendingHierarchyQuery(const Graph::RoadGraph& graph, const PendingHierarchy& hierarchy)
        : graph(graph), hierarchy(hierarchy) {}

    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled) const {
        return query().run(workspace, source, target, maxSettled);
    }
    Routing::Path path(const Workspace& workspace) const { return query().path(workspace); }

private:
    Routing::ContractionHierarchyQuery query() const {
        return Routing::ContractionHierarchyQuery(graph, hierarchy.get());
    }

    const Graph::RoadGraph& graph;
    const PendingHierarchy& hierarchy;
};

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
