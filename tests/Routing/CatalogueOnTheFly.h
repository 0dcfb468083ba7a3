/*
 * Gives tests the list of route algorithms for a graph without preparing the same data twice.
 * Three static maps hold the wrapped hierarchies, landmarks and customizations under the checksum
 * of the graph and the metric. A missing entry is filled from the class whose own query uses that
 * data, so this list and those queries share the costly work. All six wrappers, three kinds for
 * two metrics, exist before the algorithms are made from them.
 */
#pragma once
// The route-planning server's catalogue of route algorithms for any graph,
// on hierarchies and landmarks made once per graph and metric for the test
// program's life.

#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/PendingHierarchy.h"
#include "Algorithms/Routing/PendingLandmarks.h"
#include "Algorithms/Routing/RouteCatalogue.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "tests/Routing/ALTOnTheFly.h"
#include "tests/Routing/CCHOnTheFly.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

inline std::vector<RouteListing> catalogueOnTheFly(const Graph::RoadGraph& graph) {
    using Graph::Metric;
    // By content, as the hierarchies and landmarks are.
    static std::map<std::pair<std::uint64_t, Metric>, std::unique_ptr<PendingHierarchy>> held;
    const auto hierarchy = [&](Metric metric) -> const PendingHierarchy& {
        const auto key = std::make_pair(Routing::fingerprintOf(graph).checksum, metric);
        // A new key gets an empty pointer, and the reference leads into the map, so the assignment
        // below fills the entry itself. Entries of a std::map keep their address when others are
        // added: the one for travel time stays valid while that for length is made.
        std::unique_ptr<PendingHierarchy>& pending = held[key];
        if (!pending)
            pending = std::make_unique<PendingHierarchy>(
                ContractionHierarchyOnTheFly::hierarchyOf(graph, metric));
        return *pending;
    };
    static std::map<std::pair<std::uint64_t, Metric>, std::unique_ptr<PendingLandmarks>> sets;
    const auto landmarks = [&](Metric metric) -> const PendingLandmarks& {
        const auto key = std::make_pair(Routing::fingerprintOf(graph).checksum, metric);
        std::unique_ptr<PendingLandmarks>& pending = sets[key];
        if (!pending)
            pending = std::make_unique<PendingLandmarks>(ALTOnTheFly::landmarksOf(graph, metric));
        return *pending;
    };
    static std::map<std::pair<std::uint64_t, Metric>, std::unique_ptr<PendingCustomization>>
        customized;
    const auto customization = [&](Metric metric) -> const PendingCustomization& {
        const auto key = std::make_pair(Routing::fingerprintOf(graph).checksum, metric);
        std::unique_ptr<PendingCustomization>& pending = customized[key];
        // metricOf returns a constant reference, so this makes a copy and leaves the metric that
        // CCHOnTheFly holds untouched.
        if (!pending)
            pending = std::make_unique<PendingCustomization>(
                Routing::CCHMetric(CCHOnTheFly::metricOf(graph, metric)));
        return *pending;
    };
    // Arguments go by position, travel time before length in each pair. Both of a pair have the
    // same type, so exchanging them would compile and answer for the wrong metric.
    return makeRouteAlgorithms({graph, hierarchy(Metric::TravelTime), hierarchy(Metric::Length),
                                landmarks(Metric::TravelTime), landmarks(Metric::Length),
                                customization(Metric::TravelTime), customization(Metric::Length)});
}
