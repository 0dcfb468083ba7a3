#include "DataStructures/Graph/RoadGraphCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace Graph {

namespace {

constexpr Metric metrics[] = {Metric::TravelTime, Metric::Length};

ArrayView<std::uint32_t> weightsOf(const RoadGraph::Views& arrays, Metric metric) {
    return metric == Metric::TravelTime ? arrays.travelTimeInMs : arrays.lengthInCm;
}

using PerMetric = std::array<std::uint64_t, 2>;

std::uint64_t saturatedSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The deepest node of a breadth-first tree out of node 0 (over the reverse
// arcs: into node 0), by the weight of its tree path in each metric; false
// when the tree misses a node. Depths are kept in 32 bits, saturated: a
// depth that large fails the bound anyway.
bool deepestInTree(const RoadGraph::Views& arrays, std::uint32_t nodes, bool forward,
                   PerMetric& deepest) {
    const ArrayView<std::uint32_t> first = forward ? arrays.firstOut : arrays.reverseFirstOut;
    std::vector<std::array<std::uint32_t, 2>> depth(nodes);
    std::vector<bool> reached(nodes, false);
    std::vector<std::uint32_t> queue;
    queue.reserve(nodes);
    queue.push_back(0);
    reached[0] = true;
    depth[0] = {0, 0};
    deepest = {0, 0};
    const std::uint32_t* weights[2] = {arrays.travelTimeInMs.data(), arrays.lengthInCm.data()};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::uint32_t node = queue[next];
        for (std::uint32_t a = first[node]; a < first[node + 1]; ++a) {
            const std::uint32_t other = forward ? arrays.head[a] : arrays.reverseTail[a];
            if (reached[other])
                continue;
            const std::uint32_t arc = forward ? a : arrays.reverseArc[a];
            reached[other] = true;
            queue.push_back(other);
            for (int m = 0; m < 2; ++m) {
                const std::uint64_t d = std::uint64_t{depth[node][m]} + weights[m][arc];
                depth[other][m] = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(d, std::numeric_limits<std::uint32_t>::max()));
                deepest[m] = std::max<std::uint64_t>(deepest[m], depth[other][m]);
            }
        }
    }
    return queue.size() == nodes;
}

// shortestPathWeightBound for both metrics, travel time first.
PerMetric pathBounds(const RoadGraph::Views& arrays, std::uint32_t nodes) {
    PerMetric simple = {0, 0};
    for (std::uint32_t node = 0; node < nodes; ++node) {
        for (int m = 0; m < 2; ++m) {
            const ArrayView<std::uint32_t> weights = weightsOf(arrays, metrics[m]);
            std::uint32_t heaviest = 0;
            for (std::uint32_t arc = arrays.firstOut[node]; arc < arrays.firstOut[node + 1]; ++arc)
                heaviest = std::max(heaviest, weights[arc]);
            simple[m] = saturatedSum(simple[m], heaviest);
        }
    }
    if (nodes == 0)
        return simple;
    PerMetric out, in;
    if (!deepestInTree(arrays, nodes, true, out) || !deepestInTree(arrays, nodes, false, in))
        return simple;
    return {std::min(simple[0], out[0] + in[0]), std::min(simple[1], out[1] + in[1])};
}

std::string quoted(const char* section) {
    return std::string("section '") + section + "'";
}

std::string offsetsProblem(const char* section, ArrayView<std::uint32_t> offsets,
                           std::uint64_t arcs) {
    const std::uint64_t nodes = offsets.size() - 1;
    if (offsets[0] != 0 || offsets[nodes] != arcs)
        return quoted(section) + " runs from " + std::to_string(offsets[0]) + " to " +
               std::to_string(offsets[nodes]) + ", expected 0 to " + std::to_string(arcs);
    for (std::uint64_t node = 0; node < nodes; ++node)
        if (offsets[node + 1] < offsets[node])
            return quoted(section) + " falls from " + std::to_string(offsets[node]) + " to " +
                   std::to_string(offsets[node + 1]) + " after node " + std::to_string(node);
    return {};
}

std::string nodesProblem(const char* section, ArrayView<std::uint32_t> values,
                         std::uint64_t nodes) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] >= nodes)
            return quoted(section) + " holds node " + std::to_string(values[i]) + " at " +
                   std::to_string(i) + ", beyond the " + std::to_string(nodes) + " nodes";
    return {};
}

// The shortest text that reads back as the same double.
std::string number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

} // namespace

std::uint64_t shortestPathWeightBound(const RoadGraph::Views& arrays, std::uint32_t numNodes,
                                      Metric metric) {
    return pathBounds(arrays, numNodes)[metric == Metric::TravelTime ? 0 : 1];
}

std::string roadGraphProblem(const RoadGraph::Views& arrays, ArrayView<Geometry::Point> positions) {
    const std::uint64_t nodes = positions.size();
    const std::uint64_t arcs = arrays.head.size();
    if (nodes == 0)
        return "it holds no nodes";
    for (const auto& [section, offsets] : {std::pair{"firstOut", arrays.firstOut},
                                           std::pair{"reverseFirstOut", arrays.reverseFirstOut}})
        if (std::string problem = offsetsProblem(section, offsets, arcs); !problem.empty())
            return problem;
    for (const auto& [section, values] :
         {std::pair{"head", arrays.head}, std::pair{"reverseTail", arrays.reverseTail}})
        if (std::string problem = nodesProblem(section, values, nodes); !problem.empty())
            return problem;

    // Reverse arc r, among those entering v, must be a forward arc that
    // leaves its tail and enters v, and no forward arc may appear twice.
    std::vector<bool> seen(arcs, false);
    for (std::uint32_t node = 0; node < nodes; ++node) {
        for (std::uint32_t r = arrays.reverseFirstOut[node]; r < arrays.reverseFirstOut[node + 1];
             ++r) {
            const std::uint32_t arc = arrays.reverseArc[r];
            const std::uint32_t tail = arrays.reverseTail[r];
            if (arc >= arcs || seen[arc] || arrays.head[arc] != node ||
                arc < arrays.firstOut[tail] || arc >= arrays.firstOut[tail + 1])
                return quoted("reverseArc") + " holds arc " + std::to_string(arc) + " at " +
                       std::to_string(r) + ", which is not a forward arc from node " +
                       std::to_string(tail) + " to node " + std::to_string(node) +
                       (arc < arcs && seen[arc] ? " (or appears twice)" : "");
            seen[arc] = true;
        }
    }

    for (std::size_t node = 0; node < positions.size(); ++node) {
        const Geometry::Point& p = positions[node];
        if (!(std::isfinite(p.latitude) && std::isfinite(p.longitude) && p.latitude >= -90.0 &&
              p.latitude <= 90.0 && p.longitude >= -180.0 && p.longitude <= 180.0))
            return quoted("positions") + " holds latitude " + number(p.latitude) +
                   " and longitude " + number(p.longitude) + " for node " + std::to_string(node) +
                   ", not within -90..90 and -180..180";
    }

    PerMetric heaviest = {0, 0};
    for (int m = 0; m < 2; ++m) {
        const ArrayView<std::uint32_t> weights = weightsOf(arrays, metrics[m]);
        for (std::size_t arc = 0; arc < weights.size(); ++arc) {
            if (weights[arc] == 0)
                return "arc " + std::to_string(arc) + " has a " + metricName(metrics[m]) +
                       " of 0; every arc weighs at least 1";
            heaviest[m] = std::max<std::uint64_t>(heaviest[m], weights[arc]);
        }
    }
    const PerMetric bounds = pathBounds(arrays, static_cast<std::uint32_t>(nodes));
    for (int m = 0; m < 2; ++m)
        if (saturatedSum(bounds[m], heaviest[m]) > maxPathWeight)
            return "arcs of a " + std::string(metricName(metrics[m])) + " of up to " +
                   std::to_string(heaviest[m]) + " and shortest paths bounded by " +
                   std::to_string(bounds[m]) + ": together beyond " +
                   std::to_string(maxPathWeight) + ", the most the searches sum exactly";
    return {};
}

} // namespace Graph
