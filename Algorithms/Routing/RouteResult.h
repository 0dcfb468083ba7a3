#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Results/Result.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Utilities/ArrayView.h"

#include <chrono>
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
};

// What a query found.
struct Answer {
    Routing::QueryStatus status = Routing::QueryStatus::Unreachable;
    // Empty unless found.
    Routing::Path path;
    std::uint32_t settledCount = 0;
    // In settle order; empty unless the search space was asked for.
    ArrayView<std::uint32_t> settledNodes;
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
// metrics whichever was searched), "Settled nodes", "Shown settled nodes",
// "Run time (ms)", or "No route" with the reason.
Result build(const Graph::RoadGraph& graph, const Style& style, const Request& request,
             const Answer& answer);

// At most `maxShown` of `nodes`, evenly spaced in their order, the first
// included.
std::vector<std::uint32_t> sampleEvenly(ArrayView<std::uint32_t> nodes, std::uint32_t maxShown);

// Decimal texts of integers in a smaller unit, exact and independent of the
// locale: fixedPoint(123456, 3) is "123.456".
std::string fixedPoint(std::uint64_t value, int decimals);

// Runs `query` (any object with the interface of Routing::Dijkstra) from
// `source` to `target` as asked, timing the search and the path, and builds
// its result.
template <typename Query>
Result run(Query& query, const Graph::RoadGraph& graph, const Style& style, const Request& request,
           std::uint32_t source, std::uint32_t target) {
    query.recordSettledNodes(request.searchSpace);
    Answer answer;
    const auto start = std::chrono::steady_clock::now();
    answer.status = query.run(source, target, request.maxSettled);
    answer.path = query.path();
    const auto end = std::chrono::steady_clock::now();
    answer.runTimeInMs = std::chrono::duration<double, std::milli>(end - start).count();
    answer.settledCount = query.numSettled();
    answer.settledNodes = query.settledNodes();
    return build(graph, style, request, answer);
}

} // namespace RouteResult
