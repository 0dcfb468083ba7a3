/*
 * Generates a grid of roads from a seed and turns it into arcs. Nodes are numbered row by row and
 * shifted at random; each row and column then becomes one or more ways of a single class, with
 * gaps in the local streets. toArcList derives lengths and times from the positions and the ways'
 * speeds.
 */
#include "Import/SyntheticRoadNetwork.h"

#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/CarProfile.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Import {

namespace {

// Classes by line number: motorways take precedence over arterials.
struct RoadClass {
    const char* highway;
    std::uint32_t speedInKmh;
    // Only local roads lose segments, so the faster ones run through unbroken.
    bool local;
};

RoadClass classOfLine(std::uint32_t line, const SyntheticRoadNetworkOptions& options) {
    if (options.motorwayEvery > 0 && line % options.motorwayEvery == 0)
        return {"trunk", 120, false};
    if (options.arterialEvery > 0 && line % options.arterialEvery == 0)
        return {"secondary", 60, false};
    return {"residential", 30, true};
}

} // namespace

SyntheticRoadNetwork generateSyntheticRoadNetwork(const SyntheticRoadNetworkOptions& options) {
    ORVANE_ASSERT(options.nodes >= 4,
                  "A synthetic network needs at least 4 nodes, not " << options.nodes << "!");
    // Both are rounded up, so the last row may be short: 10 nodes give 4 columns and 3 rows, the
    // last with 2 nodes.
    const std::uint32_t columns = static_cast<std::uint32_t>(std::ceil(std::sqrt(options.nodes)));
    const std::uint32_t rows = (options.nodes + columns - 1) / columns;
    const double latitudeStep = 0.001;
    // A degree of longitude shrinks with the cosine of the latitude; dividing by it makes both
    // steps equally long on the ground.
    const double longitudeStep =
        latitudeStep / std::cos(options.southLatitude * 3.141592653589793 / 180.0);

    // Positions and removals draw from this one generator in turn, so an added or dropped draw
    // changes everything after it.
    std::mt19937_64 random(options.seed);
    // Less than half a step each way, so neighbours in a line keep their order and stay at least
    // 0.4 steps apart.
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::uniform_real_distribution<double> share(0.0, 1.0);

    SyntheticRoadNetwork network;
    network.positions.reserve(options.nodes);
    for (std::uint32_t node = 0; node < options.nodes; ++node) {
        const std::uint32_t row = node / columns;
        const std::uint32_t column = node % columns;
        network.positions.emplace_back(
            options.southLatitude + (row + jitter(random)) * latitudeStep,
            options.westLongitude + (column + jitter(random)) * longitudeStep);
    }

    // Each line of the grid becomes roads; a local street ends where one of
    // its segments was removed.
    auto addLine = [&](std::uint32_t line, std::uint32_t length, auto nodeAt) {
        const RoadClass roadClass = classOfLine(line, options);
        SyntheticWay way{{}, roadClass.highway, roadClass.speedInKmh};
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t node = nodeAt(i);
            // Node numbers grow along rows and columns alike, so the first one past the end
            // finishes the line.
            if (node >= options.nodes)
                break;
            const bool removed = i > 0 && roadClass.local && share(random) < options.removedShare;
            if (removed) {
                // A removed segment splits the street: without the segment 2-3, nodes 0 to 4 give
                // the ways 0, 1, 2 and 3, 4. A piece of one node has no segment and is left out.
                if (way.nodes.size() >= 2)
                    network.ways.push_back(way);
                way.nodes.clear();
            }
            way.nodes.push_back(node);
        }
        if (way.nodes.size() >= 2)
            network.ways.push_back(std::move(way));
    };
    for (std::uint32_t row = 0; row < rows; ++row)
        addLine(row, columns, [&](std::uint32_t i) { return row * columns + i; });
    for (std::uint32_t column = 0; column < columns; ++column)
        addLine(column, rows, [&](std::uint32_t i) { return i * columns + column; });
    return network;
}

Graph::ArcList toArcList(const SyntheticRoadNetwork& network) {
    Graph::ArcList arcList;
    arcList.positions = network.positions;
    for (const SyntheticWay& way : network.ways) {
        // A way of n nodes has n - 1 segments and so yields 2(n - 1) arcs.
        for (std::size_t i = 1; i < way.nodes.size(); ++i) {
            const std::uint32_t a = way.nodes[i - 1];
            const std::uint32_t b = way.nodes[i];
            // As the OpenStreetMap import derives them, so that a written
            // network reads back with the same weights.
            const auto length = static_cast<std::uint32_t>(
                std::max(1L, std::lround(Geometry::haversineDistanceInCm(network.positions[a],
                                                                         network.positions[b]))));
            const std::uint32_t time = travelTimeInMs(length, way.speedInKmh);
            arcList.arcs.push_back({a, b, length, time});
            arcList.arcs.push_back({b, a, length, time});
        }
    }
    return arcList;
}

} // namespace Import
