#pragma once

#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Graph/ArcList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Import {

// A road-like network of a given size, for measuring at scales no download
// here offers: a jittered grid of streets about 110 m apart, a share of the
// local streets removed, faster arterials every few lines and motorways
// further apart. Seeded, so the same options always give the same network.
struct SyntheticRoadNetworkOptions {
    std::uint32_t nodes = 10000;
    std::uint64_t seed = 1;
    // Share of local street segments removed.
    double removedShare = 0.08;
    int arterialEvery = 8;
    int motorwayEvery = 64;
    // South-west corner of the grid, in degrees.
    double southLatitude = 46.0;
    double westLongitude = 5.0;
};

// A road of the network: consecutive nodes, both directions.
struct SyntheticWay {
    std::vector<std::uint32_t> nodes;
    // The OpenStreetMap class the road would have, and its speed.
    const char* highway;
    std::uint32_t speedInKmh;
};

struct SyntheticRoadNetwork {
    std::vector<Geometry::Point> positions;
    std::vector<SyntheticWay> ways;
};

SyntheticRoadNetwork generateSyntheticRoadNetwork(const SyntheticRoadNetworkOptions& options);

// Arcs as the OpenStreetMap import makes them: one per direction and
// segment, haversine length, travel time at the way's speed.
Graph::ArcList toArcList(const SyntheticRoadNetwork& network);

} // namespace Import
