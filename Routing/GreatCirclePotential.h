#pragma once

#include "DataStructures/Geometry/HaversineDistance.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Routing/Distance.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Routing {

// A graph that opens keeps a shortest path and one more arc within
// Graph::maxPathWeight; a label and a clamped bound then still fit a distance.
static_assert(2 * Graph::maxPathWeight < infiniteDistance);

// A lower bound on the distance from a node to a target: the great-circle
// distance between them, scaled by the least weight per centimetre of great
// circle of any arc. For the length metric the scale is about one; for the
// travel time it is one over the top speed of the graph. Every arc then
// weighs at least the scaled great circle between its ends, and by the
// triangle inequality so does every path, so the bound never overestimates,
// whatever formula the importer used for arc lengths.
//
// The scale is taken a little lower still, for the rounding of the great
// circles; the bound is rounded down.
class GreatCirclePotential {
public:
    GreatCirclePotential() = default;

    // Looks at every arc once, on every core: a sine and cosine per arc, a
    // second single-threaded on a graph of ten million nodes, so a server
    // computes it once per graph and metric and hands it to queries.
    GreatCirclePotential(const Graph::RoadGraph& graph, Graph::Metric metric) {
        const auto weights = graph.weights(metric);
        // The least of each block of nodes; the minimum does not depend on
        // how the blocks fell to the threads.
        constexpr std::uint32_t blockNodes = 4096;
        const std::uint32_t blocks = (graph.numNodes() + blockNodes - 1) / blockNodes;
        std::vector<double> leastOfBlock(blocks, 1e300);
        Parallel::forEachIndex(
            blocks,
            [&](unsigned, std::size_t block) {
                double least = 1e300;
                const std::uint32_t end = static_cast<std::uint32_t>(
                    std::min<std::size_t>(graph.numNodes(), (block + 1) * blockNodes));
                for (std::uint32_t node = static_cast<std::uint32_t>(block * blockNodes);
                     node < end; ++node) {
                    for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node);
                         ++arc) {
                        const double cm = Geometry::haversineDistanceInCm(
                            graph.position(node), graph.position(graph.head(arc)));
                        if (cm > 0.0)
                            least = std::min(least, weights[arc] / cm);
                    }
                }
                leastOfBlock[block] = least;
            },
            Parallel::defaultThreads(), 1);
        const double least =
            blocks == 0 ? 1e300 : *std::min_element(leastOfBlock.begin(), leastOfBlock.end());
        // A graph whose arcs all join equal positions has no bound but zero.
        perCm = least == 1e300 ? 0.0 : least * (1.0 - safetyMargin);
    }

    // Weight units per centimetre of great circle.
    double weightPerCm() const { return perCm; }

    // Never more than Graph::maxPathWeight, so that a key (a label and this)
    // stays exact in 32 bits even from a node that cannot reach the target,
    // where the great circle bounds nothing. A clamped lower bound is still
    // one, and still consistent.
    Distance operator()(const Geometry::Point& from, const Geometry::Point& target) const {
        return static_cast<Distance>(
            std::floor(std::min(perCm * Geometry::haversineDistanceInCm(from, target),
                                static_cast<double>(Graph::maxPathWeight))));
    }

private:
    static constexpr double safetyMargin = 1e-6;
    double perCm = 0.0;
};

// The bound as a search asks for it (see LabelSettingSearch).
inline Distance lowerBound(const GreatCirclePotential& potential, const Graph::RoadGraph& graph,
                           std::uint32_t node, std::uint32_t target) {
    return potential(graph.position(node), graph.position(target));
}

} // namespace Routing
