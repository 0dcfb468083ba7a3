#pragma once

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Graph/ArcList.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace TestGraphs {

// A road graph made straight from arcs in the layout of RoadGraph, keeping
// every arc, loops and parallel arcs included, and the node ids as given.
inline Graph::RoadGraph graphFromArcs(std::vector<Geometry::Point> positions,
                                      std::vector<Graph::ArcList::Arc> arcs) {
    std::sort(arcs.begin(), arcs.end(), [](const auto& a, const auto& b) {
        return std::tie(a.tail, a.head, a.travelTimeInMs) <
               std::tie(b.tail, b.head, b.travelTimeInMs);
    });
    const auto numNodes = static_cast<std::uint32_t>(positions.size());
    Graph::RoadGraphArrays arrays;
    arrays.firstOut.assign(numNodes + 1, 0);
    arrays.reverseFirstOut.assign(numNodes + 1, 0);
    for (const auto& arc : arcs) {
        ++arrays.firstOut[arc.tail + 1];
        ++arrays.reverseFirstOut[arc.head + 1];
        arrays.head.push_back(arc.head);
        arrays.lengthInCm.push_back(arc.lengthInCm);
        arrays.travelTimeInMs.push_back(arc.travelTimeInMs);
    }
    for (std::uint32_t node = 0; node < numNodes; ++node) {
        arrays.firstOut[node + 1] += arrays.firstOut[node];
        arrays.reverseFirstOut[node + 1] += arrays.reverseFirstOut[node];
    }
    arrays.reverseTail.resize(arcs.size());
    arrays.reverseArc.resize(arcs.size());
    std::vector<std::uint32_t> nextIn(arrays.reverseFirstOut.begin(),
                                      arrays.reverseFirstOut.end() - 1);
    for (std::uint32_t arc = 0; arc < arcs.size(); ++arc) {
        const std::uint32_t slot = nextIn[arcs[arc].head]++;
        arrays.reverseTail[slot] = arcs[arc].tail;
        arrays.reverseArc[slot] = arc;
    }
    return Graph::RoadGraph(std::move(arrays), std::move(positions));
}

// An arc between two positions as an importer makes it: at least as long as
// the great circle between them, at a speed of at most `topSpeedInMPerS`.
inline Graph::ArcList::Arc roadArc(const std::vector<Geometry::Point>& positions,
                                   std::uint32_t tail, std::uint32_t head, double detour,
                                   double speedInMPerS) {
    const double lengthInCm =
        std::ceil(Geometry::geoDistanceInCM(positions[tail], positions[head]) * detour);
    const double travelTimeInMs = std::ceil(lengthInCm * 10.0 / speedInMPerS);
    return {tail, head, static_cast<std::uint32_t>(lengthInCm),
            static_cast<std::uint32_t>(travelTimeInMs)};
}

// `numNodes` nodes scattered over a few kilometres and `numArcs` arcs between
// random pairs: unlike a road network it has islands, dead ends, parallel
// arcs and loops, which a search must survive.
inline Graph::RoadGraph randomGraph(std::uint32_t numNodes, std::uint32_t numArcs,
                                    std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> latitude(49.0, 49.05);
    std::uniform_real_distribution<double> longitude(8.4, 8.47);
    std::uniform_real_distribution<double> detour(1.0, 1.6);
    std::uniform_real_distribution<double> speed(3.0, 36.0);
    std::uniform_int_distribution<std::uint32_t> node(0, numNodes - 1);
    std::vector<Geometry::Point> positions;
    for (std::uint32_t i = 0; i < numNodes; ++i)
        positions.emplace_back(latitude(random), longitude(random));
    std::vector<Graph::ArcList::Arc> arcs;
    for (std::uint32_t i = 0; i < numArcs; ++i)
        arcs.push_back(
            roadArc(positions, node(random), node(random), detour(random), speed(random)));
    return graphFromArcs(std::move(positions), std::move(arcs));
}

// The generated road-like network of `numNodes` nodes (grid streets,
// arterials, motorways), built as the server builds an import.
inline Graph::RoadGraph roadNetwork(std::uint32_t numNodes, std::uint64_t seed) {
    Import::SyntheticRoadNetworkOptions options;
    options.nodes = numNodes;
    options.seed = seed;
    return Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(options)));
}

// The road graph of Monaco's OpenStreetMap extract, imported once.
inline const Graph::RoadGraph& monaco() {
    static const Import::LoadedRoadGraph loaded = [] {
        Import::LoadedRoadGraph graph;
        std::string error;
        const bool ok = Import::loadRoadGraph(ORVANE_DATA_DIR "/monaco.osm.pbf", {}, graph, error);
        ORVANE_ASSERT(ok, error);
        return graph;
    }();
    return loaded.graph;
}

} // namespace TestGraphs
