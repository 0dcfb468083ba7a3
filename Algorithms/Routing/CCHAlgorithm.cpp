/*
 * Answers over a customized hierarchy, adapting it first when the request closes or slows arcs.
 * The time this takes passes from answer to run through customizationMs, so one plug-in object
 * cannot serve two runs at once.
 */
#include "Algorithms/Routing/CCHAlgorithm.h"

#include "Algorithms/Routing/RouteResult.h"
#include "Routing/CustomizableContractionHierarchy/CCHPartialCustomization.h"
#include "Utilities/Vorla.h"

#include <chrono>
#include <cmath>

CCHAlgorithm::CCHAlgorithm(const Graph::RoadGraph& graph, const PendingCustomization& travelTime,
                           const PendingCustomization& length)
    : RoutePlugin(graph, {"Customizable contraction hierarchies", Vorla::cyan, Vorla::blue},
                  PendingCustomizationQuery(graph, travelTime),
                  PendingCustomizationQuery(graph, length)),
      travelTime(travelTime), length(length) {}

RouteResult::Answer CCHAlgorithm::answer(std::uint32_t source, std::uint32_t target,
                                         const RouteResult::Request& request) {
    // Cleared first, so a run without changes does not report the time of an earlier one.
    customizationMs = -1.0;
    if (request.changes.empty())
        return RoutePlugin::answer(source, target, request);
    const auto start = std::chrono::steady_clock::now();
    // Must stay in scope until the search below has its path, since the changed weights are in
    // force only as long as this object lives.
    const Routing::CCHPartialCustomization applied(
        (request.metric == Graph::Metric::TravelTime ? travelTime : length).get(), graph,
        request.changes);
    customizationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    RouteResult::Answer answer = RoutePlugin::answer(source, target, request);
    answer.runTimeInMs += customizationMs;
    return answer;
}

std::vector<Result> CCHAlgorithm::run(NodeId source, NodeId target) {
    std::vector<Result> results = RoutePlugin::run(source, target);
    // Negative means that no customization took place.
    if (customizationMs >= 0.0) {
        // Whole microseconds, printed with three decimals: 1.2346 ms becomes 1235 and then
        // "1.235".
        const double microseconds = std::round(customizationMs * 1000.0);
        results.front().parameters.emplace_back(
            "Partial customization (ms)",
            RouteResult::fixedPoint(static_cast<std::uint64_t>(microseconds), 3));
    }
    return results;
}
