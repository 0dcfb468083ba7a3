/*
 * Finds the nodes within a budget of travel time or length from the source and sorts them into
 * bands of equal width. A run reads and checks its parameters, searches by PHAST or by Dijkstra,
 * and brings both outcomes into one list of (band, node) pairs, from which counts, captions and
 * shown nodes follow. The search works in the workspace of the slot last given to useSlot, so that
 * call has to come before the run.
 */
#include "Algorithms/Routing/IsochroneAlgorithm.h"

#include "Algorithms/QueryRefused.h"
#include "Algorithms/Routing/RouteResult.h"
#include "Routing/ArcChanges.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

using Routing::Distance;

// The band edges' text: at most two decimals, no trailing zeros, the same
// in every locale.
std::string edgeText(double value) {
    // 2.5 becomes 250, "2.50" and then "2.5"; 10 becomes "10.00" and then "10". The point stops
    // the loop, so zeros of the whole part survive.
    const auto hundredths = static_cast<std::uint64_t>(std::llround(value * 100.0));
    std::string text = RouteResult::fixedPoint(hundredths, 2);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// Green near the source, through orange to red at the budget.
std::string bandColor(int band, int bands) {
    static const int stops[3][3] = {{0x00, 0x96, 0x82}, {0xDF, 0x9B, 0x1B}, {0xA2, 0x22, 0x23}};
    // Position along the three stops, from 0 to 2. With 5 bands, band 3 gives 1.5: low is 1 and
    // fraction 0.5, halfway between the last two stops. A single band takes the first stop and
    // avoids dividing by zero.
    const double at = bands <= 1 ? 0.0 : 2.0 * band / (bands - 1);
    // Capped at 1 because the last band sits at exactly 2; it then uses stop 2 as `low + 1` with
    // fraction 1 and stays inside the table.
    const int low = std::min(1, static_cast<int>(at));
    const double fraction = at - low;
    // Six hexadecimal digits and the terminator fit, as each channel lies between two stops and so
    // needs two digits at most.
    char text[8];
    int channel[3];
    for (int c = 0; c < 3; ++c)
        channel[c] = static_cast<int>(
            std::lround(stops[low][c] + (stops[low + 1][c] - stops[low][c]) * fraction));
    std::snprintf(text, sizeof text, "%02X%02X%02X", channel[0], channel[1], channel[2]);
    return text;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A refusal of this kind is an ordinary result that carries its reason, unlike QueryRefused, which
// ends the run.
Result refusal(const std::string& reason) {
    Result result("Isochrone", Vorla::green);
    result.parameters.emplace_back("No isochrone", reason);
    return result;
}

} // namespace

// The order of the two searches in `dijkstra` matters: runSourceOnly takes index 0 for travel time
// and 1 for length.
IsochroneAlgorithm::IsochroneAlgorithm(const Graph::RoadGraph& graph,
                                       const Routing::ContractionHierarchy& travelTime,
                                       const Routing::ContractionHierarchy& length)
    : graph(graph), ownTravelTime(std::make_unique<PendingHierarchy>(travelTime)),
      ownLength(std::make_unique<PendingHierarchy>(length)), travelTime(*ownTravelTime),
      length(*ownLength), dijkstra{Routing::Dijkstra(graph, Graph::Metric::TravelTime),
                                   Routing::Dijkstra(graph, Graph::Metric::Length)},
      dijkstraWorkspaces(graph), phastWorkspaces(graph) {
    declareParameters();
}

IsochroneAlgorithm::IsochroneAlgorithm(const Graph::RoadGraph& graph,
                                       const PendingHierarchy& travelTime,
                                       const PendingHierarchy& length)
    : graph(graph), travelTime(travelTime),
      length(length), dijkstra{Routing::Dijkstra(graph, Graph::Metric::TravelTime),
                               Routing::Dijkstra(graph, Graph::Metric::Length)},
      dijkstraWorkspaces(graph), phastWorkspaces(graph) {
    declareParameters();
}

void IsochroneAlgorithm::declareParameters() {
    ORVANE_ASSERT(travelTime.metric() == Graph::Metric::TravelTime &&
                      length.metric() == Graph::Metric::Length,
                  "the hierarchies are given in the wrong order");
    addParameter(Parameter("bool", "travelTime", "travel time (off: length)", "true", true));
    addParameter(Parameter("double", "budget", "budget: minutes (travel time) or km (length)", "5",
                           true, "0", "", "1"));
    // The limits given here bind only setValueStrictly. A value set through setValue can lie
    // outside them, which is why runSourceOnly checks budget and bands again.
    addParameter(Parameter("int", "bands", "bands of equal width", "5", true, "1",
                           std::to_string(maxBands), "1"));
    addParameter(Parameter("bool", "phast", "over the contraction hierarchy (PHAST; off: Dijkstra)",
                           "true", true));
    addParameter(Parameter("string", "closures", "closed or slowed arcs", "", true));
}

void IsochroneAlgorithm::prepareSlots(int count) {
    dijkstraWorkspaces.prepare(count);
    phastWorkspaces.prepare(count);
}

void IsochroneAlgorithm::reserveSlots(int count) {
    // The final false leaves the writing of the memory to populateSlot. Both workspace pools are
    // treated alike, since the mode is known only when a query arrives.
    dijkstraWorkspaces.prepare(count, dijkstraWorkspaces.budgetBytes(), false);
    phastWorkspaces.prepare(count, phastWorkspaces.budgetBytes(), false);
}

void IsochroneAlgorithm::populateSlot(int slot) {
    dijkstraWorkspaces.populate(slot);
    phastWorkspaces.populate(slot);
}

void IsochroneAlgorithm::useSlot(int slot) {
    slotInUse = slot;
}

// An isochrone has no target, so the second node is ignored.
std::vector<Result> IsochroneAlgorithm::run(NodeId source, NodeId) {
    return runSourceOnly(source);
}

std::vector<Result> IsochroneAlgorithm::runSourceOnly(NodeId source) {
    const bool byTime = getParameter<bool>("travelTime");
    const double budget = getParameter<double>("budget");
    const int bands = getParameter<int>("bands");
    const bool phast = getParameter<bool>("phast");
    const char* unit = byTime ? "min" : "km";
    Routing::ArcChanges changes;
    std::string problem;
    // `problem` holds the parser's reason and becomes the message of the refusal.
    if (!Routing::ArcChanges::parse(getParameter<std::string>("closures"), graph, changes, problem))
        throw QueryRefused(QueryRefused::badValue, problem);
    // The hierarchy's weights are fixed; Dijkstra takes closures.
    if (phast && !changes.empty())
        throw QueryRefused(QueryRefused::notSupported, "PHAST: not supported with closures");
    // Written as a negation so that NaN, which compares false with everything, is refused too.
    if (!(budget > 0.0) || !std::isfinite(budget))
        return {refusal("The budget must be a positive number of " +
                        std::string(byTime ? "minutes" : "kilometres") + ", not '" +
                        parameters.at("budget").value() + "'.")};
    // Has to come before the band arithmetic: `bands` is a divisor, the size of `counts`, and in
    // bandOf has 1 taken from it as the highest band.
    if (bands < 1 || bands > maxBands)
        return {refusal("The number of bands must be from 1 to " + std::to_string(maxBands) +
                        ", not '" + parameters.at("bands").value() + "'.")};
    // In the metric's unit: ms or cm.
    const double unitsPerBudget = byTime ? 60000.0 : 100000.0;
    // 5 minutes give 300000 ms and 5 km give 500000 cm; a fraction of a unit is dropped.
    const double limit = std::floor(budget * unitsPerBudget);
    // Compared as a double before the cast, so a huge budget cannot overflow. The cap stays one
    // below infiniteDistance, which keeps nodes at that distance out of the PHAST loop. The lower
    // end is 1, since a tiny budget would floor to 0 and bandOf divides by this value.
    const Distance budgetUnits = limit >= Routing::infiniteDistance
                                     ? Routing::infiniteDistance - 1
                                     : static_cast<Distance>(std::max(1.0, limit));

    // (band, node) of every reached node.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reached;
    // With 300000 units and 5 bands, 59999 falls in band 0 and 60000 in band 1. A distance equal
    // to the budget would give 5, so it is drawn back into the last band, 4. The product is formed
    // in 64 bits, where a distance times the bands has room.
    const auto bandOf = [&](Distance d) {
        const auto band = static_cast<std::uint32_t>(std::uint64_t{d} * bands / budgetUnits);
        return std::min<std::uint32_t>(band, bands - 1);
    };
    Result result("Isochrone", Vorla::green);
    double runTimeInMs = 0;
    if (phast) {
        // Throws while the metric's hierarchy is not there.
        const Routing::PHAST search((byTime ? travelTime : length).get());
        Routing::PHAST::Workspace& workspace = phastWorkspaces.forSlot(slotInUse);
        const auto start = std::chrono::steady_clock::now();
        // The budget is not passed to this search, so the loop below has to test every node of the
        // graph. Only the search itself is timed.
        search.run(workspace, source);
        runTimeInMs = millisecondsSince(start);
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            const Distance d = search.distance(workspace, node);
            if (d <= budgetUnits)
                reached.emplace_back(bandOf(d), node);
        }
        result.parameters.emplace_back("Upward settled nodes",
                                       std::to_string(workspace.numUpwardSettled()));
    } else {
        const Routing::Dijkstra& search = dijkstra[byTime ? 0 : 1];
        Routing::Dijkstra::Workspace& workspace = dijkstraWorkspaces.forSlot(slotInUse);
        // Must be on before the search, because the list of settled nodes is read from the
        // workspace afterwards.
        workspace.recordSettledNodes(true);
        const auto start = std::chrono::steady_clock::now();
        // Here the budget goes into the search, and the loop below takes each settled node without
        // a test of its own.
        search.runFromSource(workspace, source, 0, budgetUnits, changes);
        runTimeInMs = millisecondsSince(start);
        for (const std::uint32_t node : workspace.settledNodes())
            reached.emplace_back(bandOf(search.distanceOf(workspace, node)), node);
        result.parameters.emplace_back("Settled nodes", std::to_string(workspace.numSettled()));
    }
    // Sorts by band and then by node, which puts each band in one run for the sampling below and
    // makes the order independent of the search used.
    std::sort(reached.begin(), reached.end());

    std::vector<std::string> captions;
    std::vector<std::string> colors;
    std::vector<std::uint32_t> counts(bands, 0);
    for (int band = 0; band < bands; ++band) {
        // Edges come from the budget as entered: 5 minutes in 5 bands give "0 to 1 min" up to "4
        // to 5 min".
        captions.push_back(edgeText(budget * band / bands) + " to " +
                           edgeText(budget * (band + 1) / bands) + " " + unit);
        colors.push_back(bandColor(band, bands));
    }
    for (const auto& entry : reached)
        ++counts[entry.first];
    // Evenly over the band order, so that each band keeps its share.
    const std::size_t shown = std::min<std::size_t>(reached.size(), maxShownNodes);
    result.nodes.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        // With 10 reached and 4 shown this picks entries 0, 2, 5 and 7. As `shown` never exceeds
        // the number reached, no entry comes twice, and if all fit the index is just i. With
        // nothing reached the loop does not run, so there is no division by zero.
        const auto& [band, node] = reached[i * reached.size() / shown];
        result.nodes.emplace_back(captions[band], colors[band], node);
    }

    // These counts cover all reached nodes, not just the sample shown, and a band without nodes is
    // listed with 0.
    result.parameters.emplace_back("Reached nodes", std::to_string(reached.size()));
    for (int band = 0; band < bands; ++band)
        result.parameters.emplace_back("Band " + std::to_string(band + 1) + " (" + captions[band] +
                                           ")",
                                       std::to_string(counts[band]));
    result.parameters.emplace_back("Shown nodes", std::to_string(shown));
    result.parameters.emplace_back("Mode", phast ? "PHAST" : "Dijkstra");
    const double microseconds = std::round(runTimeInMs * 1000.0);
    result.parameters.emplace_back(
        "Run time (ms)", RouteResult::fixedPoint(
                             static_cast<std::uint64_t>(microseconds < 0 ? 0 : microseconds), 3));
    return {result};
}
