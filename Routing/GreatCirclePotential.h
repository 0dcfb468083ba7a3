#pragma once

#include "DataStructures/Geometry/HaversineDistance.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Distance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Routing {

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

    // Looks at every arc once: seconds on a graph of ten million nodes, so a
    // server computes it once per graph and metric and hands it to queries.
    GreatCirclePotential(const Graph::RoadGraph& graph, Graph::Metric metric) {
        const auto weights = graph.weights(metric);
        double least = 1e300;
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
                const double cm = Geometry::haversineDistanceInCm(graph.position(node),
                                                                  graph.position(graph.head(arc)));
                if (cm > 0.0)
                    least = std::min(least, weights[arc] / cm);
            }
        }
        // A graph whose arcs all join equal positions has no bound but zero.
        perCm = least == 1e300 ? 0.0 : least * (1.0 - safetyMargin);
    }

    // Weight units per centimetre of great circle.
    double weightPerCm() const { return perCm; }

    Distance operator()(const Geometry::Point& from, const Geometry::Point& target) const {
        return static_cast<Distance>(
            std::floor(perCm * Geometry::haversineDistanceInCm(from, target)));
    }

private:
    static constexpr double safetyMargin = 1e-6;
    double perCm = 0.0;
};

} // namespace Routing
