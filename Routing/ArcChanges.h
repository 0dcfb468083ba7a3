#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Routing/Distance.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Routing {

// Arcs closed or slowed for one query: each changed forward arc with its
// weight in both metrics under the change (`closed` for a closed one). The
// searches ask for the weight of every arc they relax, so a lookup first
// tests a small bit filter (almost every arc is unchanged) and only then
// searches the sorted changes.
class ArcChanges {
public:
    // The weight of a closed arc: no search takes it.
    static constexpr Distance closed = infiniteDistance;

    struct Change {
        std::uint32_t arc;
        // By metric: travel time, then length.
        Distance weight[2];
    };

    ArcChanges() = default;

    bool empty() const { return changes.empty(); }
    std::size_t size() const { return changes.size(); }
    // By ascending arc, each arc once.
    const std::vector<Change>& all() const { return changes; }

    static int index(Graph::Metric metric) { return metric == Graph::Metric::TravelTime ? 0 : 1; }

    // The weight of `arc` in `metric` (whose weight without changes is
    // `original`): `closed`, slowed, or `original`.
    Distance weight(std::uint32_t arc, int metric, Distance original) const {
        const std::uint32_t bit = filterBit(arc);
        if ((filter[bit / 64] >> (bit % 64) & 1) == 0)
            return original;
        const auto found = std::lower_bound(
            changes.begin(), changes.end(), arc,
            [](const Change& change, std::uint32_t wanted) { return change.arc < wanted; });
        return found != changes.end() && found->arc == arc ? found->weight[metric] : original;
    }

    // Reads the query value: comma-separated items, each `<arc>` (closed) or
    // `<arc>:<factor>` (both weights multiplied by a decimal factor of at
    // least 1, rounded up, at most Graph::maxPathWeight), `<arc>` a forward
    // arc of `graph`; the last item of an arc holds; empty for no change.
    // On failure returns false and says why in `problem`, naming the item.
    static bool parse(const std::string& text, const Graph::RoadGraph& graph, ArcChanges& parsed,
                      std::string& problem) {
        ArcChanges result;
        if (text.empty()) {
            parsed = result;
            return true;
        }
        std::size_t itemNumber = 0;
        std::size_t begin = 0;
        for (;;) {
            ++itemNumber;
            const std::size_t comma = text.find(',', begin);
            const std::size_t end = comma == std::string::npos ? text.size() : comma;
            const std::string item = text.substr(begin, end - begin);
            problem = result.read(item, itemNumber, graph);
            if (!problem.empty())
                return false;
            if (comma == std::string::npos)
                break;
            begin = comma + 1;
        }
        // The last item of an arc holds: stable by arc, then keep the last.
        std::stable_sort(
            result.changes.begin(), result.changes.end(),
            [](const Change& left, const Change& right) { return left.arc < right.arc; });
        std::vector<Change> unique;
        for (const Change& change : result.changes) {
            if (!unique.empty() && unique.back().arc == change.arc)
                unique.back() = change;
            else
                unique.push_back(change);
        }
        result.changes = std::move(unique);
        for (const Change& change : result.changes) {
            const std::uint32_t bit = filterBit(change.arc);
            result.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        parsed = std::move(result);
        return true;
    }

private:
    static constexpr std::uint32_t filterBits = 1024;
    static std::uint32_t filterBit(std::uint32_t arc) {
        return (arc * 0x9E3779B1u) >> 22; // the top 10 bits: 0 .. 1023
    }

    static std::string named(const std::string& item, std::size_t number) {
        std::string shown = item.size() > 32 ? item.substr(0, 32) + "..." : item;
        return "closures: item " + std::to_string(number) + ", \"" + shown + "\", ";
    }

    // Adds one item; the reason it is refused, or empty.
    std::string read(const std::string& item, std::size_t number, const Graph::RoadGraph& graph) {
        const std::uint32_t arcCount = graph.numArcs();
        const std::string arcForm =
            arcCount == 0 ? "the graph has no arcs"
                          : "a whole number from 0 to " + std::to_string(arcCount - 1);
        if (item.empty())
            return "closures: item " + std::to_string(number) +
                   " is empty; items are <arc> or <arc>:<factor>, separated by commas";
        const std::size_t colon = item.find(':');
        const std::string arcText = item.substr(0, colon);
        if (arcText.empty() || !std::all_of(arcText.begin(), arcText.end(),
                                            [](char c) { return c >= '0' && c <= '9'; }))
            return named(item, number) + "does not start with an arc id (" + arcForm + ")";
        const std::uint64_t arc = arcText.size() > 10 ? arcCount : std::stoull(arcText);
        if (arc >= arcCount)
            return named(item, number) + "names arc " + arcText + ", beyond the graph's arcs (" +
                   arcForm + ")";
        Change change{static_cast<std::uint32_t>(arc), {closed, closed}};
        if (colon != std::string::npos) {
            std::uint64_t numerator = 0, denominator = 1;
            const std::string refusal = readFactor(item.substr(colon + 1), numerator, denominator);
            if (!refusal.empty())
                return named(item, number) + refusal;
            const auto& arrays = graph.arrays();
            const Distance original[2] = {arrays.travelTimeInMs[arc], arrays.lengthInCm[arc]};
            for (int metric = 0; metric < 2; ++metric)
                change.weight[metric] = slowed(original[metric], numerator, denominator);
        }
        changes.push_back(change);
        return "";
    }

    // A factor of at least 1: digits, optionally a point and at most nine
    // more, as numerator / denominator exactly (a double would round 1.1 × 10
    // up to 12).
    static std::string readFactor(const std::string& text, std::uint64_t& numerator,
                                  std::uint64_t& denominator) {
        const std::string form = "the factor is not a decimal number of at least 1 (e.g. 1.5)";
        const std::size_t point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
        const auto digits = [](const std::string& part) {
            return std::all_of(part.begin(), part.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        };
        if (whole.empty() || !digits(whole) || !digits(fraction) ||
            (point != std::string::npos && fraction.empty()))
            return form;
        if (fraction.size() > 9)
            return "the factor has more than 9 decimals";
        // Leading zeros do not count; a larger factor saturates anyway.
        const std::size_t significant = whole.find_first_not_of('0');
        const std::string wholeDigits =
            significant == std::string::npos ? "0" : whole.substr(significant);
        const std::uint64_t wholeValue =
            wholeDigits.size() > 10 ? Graph::maxPathWeight + 1 : std::stoull(wholeDigits);
        denominator = 1;
        for (std::size_t i = 0; i < fraction.size(); ++i)
            denominator *= 10;
        const std::uint64_t fractionValue = fraction.empty() ? 0 : std::stoull(fraction);
        if (wholeValue == 0)
            return "the factor is below 1";
        numerator = std::min<std::uint64_t>(wholeValue, Graph::maxPathWeight + 1) * denominator +
                    fractionValue;
        return "";
    }

    // ceil(weight × numerator / denominator), at most Graph::maxPathWeight.
    static Distance slowed(Distance weight, std::uint64_t numerator, std::uint64_t denominator) {
        const unsigned __int128 product = static_cast<unsigned __int128>(weight) * numerator;
        const unsigned __int128 rounded = (product + denominator - 1) / denominator;
        return rounded > Graph::maxPathWeight ? static_cast<Distance>(Graph::maxPathWeight)
                                              : static_cast<Distance>(rounded);
    }

    std::vector<Change> changes;
    std::array<std::uint64_t, filterBits / 64> filter{};
};

// How the searches weigh an arc: as the graph has it, or under changes. The
// first is a type of its own, so that a search without changes compiles to
// what it was before there were any.
struct GraphWeights {
    static constexpr bool changed = false;
    Distance operator()(std::uint32_t, Distance original) const { return original; }
};

struct ChangedWeights {
    static constexpr bool changed = true;
    ChangedWeights(const ArcChanges& changes, Graph::Metric metric)
        : changes(&changes), metric(ArcChanges::index(metric)) {}
    Distance operator()(std::uint32_t arc, Distance original) const {
        return changes->weight(arc, metric, original);
    }
    const ArcChanges* changes;
    int metric;
};

} // namespace Routing
