#include "Algorithms/Routing/RouteResult.h"

#include <cmath>

namespace RouteResult {

std::string fixedPoint(std::uint64_t value, int decimals) {
    if (decimals <= 0)
        return std::to_string(value);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    std::string fraction = std::to_string(value % scale);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    return std::to_string(value / scale) + "." + fraction;
}

std::vector<std::uint32_t> sampleEvenly(ArrayView<std::uint32_t> nodes, std::uint32_t maxShown) {
    if (nodes.size() <= maxShown)
        return std::vector<std::uint32_t>(nodes.begin(), nodes.end());
    std::vector<std::uint32_t> sample;
    sample.reserve(maxShown);
    for (std::uint64_t i = 0; i < maxShown; ++i)
        sample.push_back(nodes[i * nodes.size() / maxShown]);
    return sample;
}

namespace {

std::string noRouteReason(const Request& request, Routing::QueryStatus status) {
    if (status == Routing::QueryStatus::LimitReached)
        return "The limit of " + std::to_string(request.maxSettled) +
               " settled nodes was reached before the shortest path was known.";
    return "The target cannot be reached from the source.";
}

} // namespace

Result build(const Graph::RoadGraph& graph, const Style& style, const Request& request,
             const Answer& answer) {
    Result result(style.name, style.pathColor);
    if (answer.status == Routing::QueryStatus::Found) {
        const Routing::Path& path = answer.path;
        result.paths.emplace_back("Route", style.pathColor, path.nodes);
        std::uint64_t lengthInCm = 0;
        std::uint64_t travelTimeInMs = 0;
        const auto& arrays = graph.arrays();
        for (const std::uint32_t arc : path.arcs) {
            lengthInCm += arrays.lengthInCm[arc];
            travelTimeInMs += arrays.travelTimeInMs[arc];
        }
        result.parameters.emplace_back("Length (m)", fixedPoint(lengthInCm, 2));
        result.parameters.emplace_back("Travel time (s)", fixedPoint(travelTimeInMs, 3));
    } else {
        result.parameters.emplace_back("No route", noRouteReason(request, answer.status));
    }
    result.parameters.emplace_back("Settled nodes", std::to_string(answer.settledCount));
    if (request.searchSpace) {
        const std::vector<std::uint32_t> shown =
            sampleEvenly(answer.settledNodes, request.maxShownSettled);
        result.nodes.reserve(shown.size());
        for (const std::uint32_t node : shown)
            result.nodes.emplace_back("", style.searchSpaceColor, node);
        result.parameters.emplace_back("Shown settled nodes", std::to_string(shown.size()));
    }
    const double microseconds = std::round(answer.runTimeInMs * 1000.0);
    result.parameters.emplace_back(
        "Run time (ms)",
        fixedPoint(static_cast<std::uint64_t>(microseconds < 0 ? 0 : microseconds), 3));
    return result;
}

} // namespace RouteResult
