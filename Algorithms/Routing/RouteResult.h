#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Results/Result.h"
#include "Routing/ArcChanges.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Utilities/ArrayView.h"

#include <cstdint>
#include <string>
#include <vector>

// How every shortest-path plug-in reports a query, in one place, so that
// the front-end and programs reading the answers see the same result
// parameters whatever the algorithm.
namespace RouteResult {

// What the query parameters ask for.
struct Request {
    Graph::Metric metric = Graph::Metric::TravelTime;
    // 0: no limit.
    std::uint32_t maxSettled = 0;
    bool searchSpace = true;
    // At most this many settled nodes go into the result.
    std::uint32_t maxShownSettled = 100000;
    // Run the reference Dijkstra after the algorithm and compare.
    bool checkReference = false;
    // Arcs closed or slowed for this query.
    Routing::ArcChanges changes;
};

// What a query found.
struct Answer {
    Routing::QueryStatus status = Routing::QueryStatus::Unreachable;
    // From the source alone: no target, no route.
    bool fromSource = false;
    // Empty unless found.
    Routing::Path path;
    std::uint32_t settledCount = 0;
    // In settle order; empty unless the search space was asked for. Valid
    // until the algorithm's next run.
    ArrayView<std::uint32_t> settledNodes;
    // The search and the path, nothing else.
    double runTimeInMs = 0.0;
};

// The algorithm's name and colours: the route in the first, the settled
// nodes in the second.
struct Style {
    std::string name;
    std::string pathColor;
    std::string searchSpaceColor;
};

// The result of one query: the route (node ids, source to target) unless
// there is none, the settled nodes when asked for, at most
// `maxShownSettled` of them sampled evenly in settle order, and the
// parameters "Length (m)", "Travel time (s)" (of the route found, both
// metrics whichever was searched, under the request's changes), "Settled nodes", "Shown settled
// nodes", "Run time (ms)", or "No route" with the reason. A search from the source alone has no
// route and says so only when its limit stopped it.
Result build(const Graph::RoadGraph& graph, const Style& style, const Request& request,
             const Answer& answer);

// Runs the reference Dijkstra from `source` in the metric searched, under the
// request's changes, and adds
// "Reference length (m)" and "Reference travel time (s)" of its route, or
// "Reference" with "no route", and "Exact": "true" when the answer's route
// is as short in that metric, or neither has a route; "false" otherwise (a
// limit reached included).
void addReference(Result& result, const Graph::RoadGraph& graph, const Request& request,
                  std::uint32_t source, std::uint32_t target, const Answer& answer);

// At most `maxShown` of `nodes`, evenly spaced in their order, the first
// included.
std::vector<std::uint32_t> sampleEvenly(ArrayView<std::uint32_t> nodes, std::uint32_t maxShown);

// Decimal texts of integers in a smaller unit, exact and independent of the
// locale: fixedPoint(123456, 3) is "123.456".
std::string fixedPoint(std::uint64_t value, int decimals);

// The sum of the path's arc weights in both metrics, slowed arcs as
// `changes` weigh them.
struct PathWeights {
    std::uint64_t lengthInCm = 0;
    std::uint64_t travelTimeInMs = 0;
};
PathWeights weightsOf(const Graph::RoadGraph& graph, const std::vector<std::uint32_t>& arcs,
                      const Routing::ArcChanges& changes = {});

} // namespace RouteResult
