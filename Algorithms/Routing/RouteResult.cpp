/*
 * Turns the raw answer of a shortest-path query into a result that a reader sees, and can check
 * that answer against a reference search. The result shows the route with its weights, or a reason
 * why there is none, then the search effort and the run time. Lengths and times stay integers
 * (centimetres, milliseconds) until they are printed, so sums and the comparison with the
 * reference are exact. The reference check appends its parameters to a result passed in, and
 * weighs both routes under the same arc changes as the query.
 */
#include "Algorithms/Routing/RouteResult.h"

#include "Routing/PathReconstruction.h"
#include "Routing/ReferenceDijkstra.h"

#include <cmath>

namespace RouteResult {

// Splits the integer with division and remainder, so no floating point rounds it. The scale fits
// 64 bits up to 19 decimals.
std::string fixedPoint(std::uint64_t value, int decimals) {
    if (decimals <= 0)
        return std::to_string(value);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    std::string fraction = std::to_string(value % scale);
    // The remainder loses its leading zeros as text, so they are put back: 1005 with 3 decimals
    // gives remainder 5, padded to "005", hence "1.005".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    return std::to_string(value / scale) + "." + fraction;
}

std::vector<std::uint32_t> sampleEvenly(ArrayView<std::uint32_t> nodes, std::uint32_t maxShown) {
    if (nodes.size() <= maxShown)
        return std::vector<std::uint32_t>(nodes.begin(), nodes.end());
    std::vector<std::uint32_t> sample;
    sample.reserve(maxShown);
    // Position i * size / maxShown rounds down: 10 nodes with 4 shown gives 0, 2, 5 and 7. The
    // 64-bit i keeps the product from overflowing 32 bits. With maxShown 0 the loop does not run,
    // so nothing divides by zero.
    for (std::uint64_t i = 0; i < maxShown; ++i)
        sample.push_back(nodes[i * nodes.size() / maxShown]);
    return sample;
}

// An arc that occurs twice in the path counts twice, and an empty path sums to zero in both
// metrics.
PathWeights weightsOf(const Graph::RoadGraph& graph, const std::vector<std::uint32_t>& arcs,
                      const Routing::ArcChanges& changes) {
    PathWeights sum;
    const auto& arrays = graph.arrays();
    const int length = Routing::ArcChanges::index(Graph::Metric::Length);
    const int travelTime = Routing::ArcChanges::index(Graph::Metric::TravelTime);
    for (const std::uint32_t arc : arcs) {
        sum.lengthInCm += changes.weight(arc, length, arrays.lengthInCm[arc]);
        sum.travelTimeInMs += changes.weight(arc, travelTime, arrays.travelTimeInMs[arc]);
    }
    return sum;
}

namespace {

std::string limitReached(const Request& request) {
    return "The limit of " + std::to_string(request.maxSettled) + " settled nodes was reached";
}

void addWeights(Result& result, const char* lengthName, const char* travelTimeName,
                const PathWeights& weights) {
    result.parameters.emplace_back(lengthName, fixedPoint(weights.lengthInCm, 2));
    result.parameters.emplace_back(travelTimeName, fixedPoint(weights.travelTimeInMs, 3));
}

std::string noRouteReason(const Request& request, Routing::QueryStatus status) {
    if (status == Routing::QueryStatus::LimitReached)
        return limitReached(request) + " before the shortest path was known.";
    return "The target cannot be reached from the source.";
}

} // namespace

Result build(const Graph::RoadGraph& graph, const Style& style, const Request& request,
             const Answer& answer) {
    Result result(style.name, style.pathColor);
    // A search from the source alone must be told apart first, since its status would otherwise be
    // read as a route or a missing one.
    if (answer.fromSource) {
        if (answer.status == Routing::QueryStatus::LimitReached)
            result.parameters.emplace_back("Stopped", limitReached(request) + ".");
    } else if (answer.status == Routing::QueryStatus::Found) {
        const Routing::Path& path = answer.path;
        result.paths.emplace_back("Route", style.pathColor, path.nodes);
        addWeights(result, "Length (m)", "Travel time (s)",
                   weightsOf(graph, path.arcs, request.changes));
    } else {
        result.parameters.emplace_back("No route", noRouteReason(request, answer.status));
    }
    result.parameters.emplace_back("Settled nodes", std::to_string(answer.settledCount));
    if (request.searchSpace) {
        // The settled nodes are a view into memory that the algorithm's next run may overwrite;
        // the sample is a copy.
        const std::vector<std::uint32_t> shown =
            sampleEvenly(answer.settledNodes, request.maxShownSettled);
        result.nodes.reserve(shown.size());
        for (const std::uint32_t node : shown)
            result.nodes.emplace_back("", style.searchSpaceColor, node);
        result.parameters.emplace_back("Shown settled nodes", std::to_string(shown.size()));
    }
    // Milliseconds become whole microseconds, printed with 3 decimals: 0.0126 ms rounds to 13 and
    // reads "0.013". A negative value becomes 0 before the cast, as converting it to an unsigned
    // integer would be undefined.
    const double microseconds = std::round(answer.runTimeInMs * 1000.0);
    result.parameters.emplace_back(
        "Run time (ms)",
        fixedPoint(static_cast<std::uint64_t>(microseconds < 0 ? 0 : microseconds), 3));
    return result;
}

// The target indexes the distance array, so it must be a node of the graph and not the marker for
// a search without target.
void addReference(Result& result, const Graph::RoadGraph& graph, const Request& request,
                  std::uint32_t source, std::uint32_t target, const Answer& answer) {
    const Routing::ReferenceTree tree =
        Routing::referenceTree(graph, request.metric, source, request.changes);
    const std::uint64_t shortest = tree.distance[target];
    bool exact = false;
    if (shortest == Routing::referenceUnreachable) {
        result.parameters.emplace_back("Reference", "no route");
        // A search stopped by its limit has not shown that there is no route, so only Unreachable
        // agrees with the reference here.
        exact = answer.status == Routing::QueryStatus::Unreachable;
    } else {
        Routing::Path reference;
        Routing::appendForwardTreePath(
            graph, source, target, [&](std::uint32_t node) { return tree.parentArc[node]; },
            reference);
        addWeights(result, "Reference length (m)", "Reference travel time (s)",
                   weightsOf(graph, reference.arcs, request.changes));
        if (answer.status == Routing::QueryStatus::Found) {
            const PathWeights found = weightsOf(graph, answer.path.arcs, request.changes);
            // Compares in the metric searched only: routes of equal cost may use different arcs
            // and so differ in the other metric. An answer without a route leaves the result at
            // false.
            exact = (request.metric == Graph::Metric::Length ? found.lengthInCm
                                                             : found.travelTimeInMs) == shortest;
        }
    }
    result.parameters.emplace_back("Exact", exact ? "true" : "false");
}

} // namespace RouteResult
