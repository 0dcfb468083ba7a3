#pragma once

#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/PendingHierarchy.h"
#include "Algorithms/Routing/PendingLandmarks.h"
#include "Algorithms/Routing/RouteAlgorithm.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Landmarks/Landmarks.h"

#include <memory>
#include <string>
#include <vector>

// What the route algorithms of the catalogue are made from, one of each per
// metric. Everything is borrowed and must outlive them.
struct RouteInputs {
    const Graph::RoadGraph& graph;
    // Hierarchies a server may still be building.
    const PendingHierarchy& travelTimeHierarchy;
    const PendingHierarchy& lengthHierarchy;
    // Landmarks it may still be selecting.
    const PendingLandmarks& travelTimeLandmarks;
    const PendingLandmarks& lengthLandmarks;
    // Customizations (on one topology) it may still be preparing.
    const PendingCustomization& travelTimeCustomized;
    const PendingCustomization& lengthCustomized;
};

// One route algorithm as the catalogue lists it: `key` is its request path,
// `name` what the front-end shows.
struct RouteListing {
    std::string key;
    std::string name;
    std::unique_ptr<RouteAlgorithm> algorithm;
};

// Every route algorithm of the route-planning server, in the order listed.
// The server lists them, and the tests check each one against the
// reference: an algorithm added here is served and tested.
std::vector<RouteListing> makeRouteAlgorithms(const RouteInputs& inputs);
