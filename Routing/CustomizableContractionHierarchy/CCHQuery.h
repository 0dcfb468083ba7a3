#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/TimestampedArray.h"

#include <cstdint>
#include <vector>

namespace Routing {

// The elimination-tree query on a customized hierarchy: every node a search
// upwards from s can reach is an ancestor of s in the elimination tree, so
// the forward search walks s's ancestors in order, relaxing each one's
// upward arcs, with no queue; the backward search does the same from t over
// the downward weights. The common ancestors hold the meeting; the shortest
// meeting is the distance. Paths unpack through the triangles' middle
// nodes. The query owns its labels (reset in constant time); the metric is
// read-only.
class CCHQuery {
public:
    CCHQuery(const Graph::RoadGraph& graph, const CCHMetric& metric);

    void recordSettledNodes(bool record) { recordSettled = record; }

    // Graph node ids. Visits at most `maxSettled` ancestors of both ends
    // together (0: no limit).
    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0);

    QueryStatus lastStatus() const { return status; }
    Distance distance() const { return status == QueryStatus::Found ? best : infiniteDistance; }
    Path path() const;

    // Ancestors visited on both sides.
    std::uint32_t numSettled() const { return settledCount; }
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }

private:
    struct Label {
        Distance distance[2];
        // The arc by which each side reached the rank.
        std::uint32_t parentArc[2];
    };

    Distance distanceOf(int side, std::uint32_t rank) const {
        const Label* label = labels.find(rank);
        return label != nullptr ? label->distance[side] : infiniteDistance;
    }
    // Appends the graph arcs of one direction of a hierarchy arc.
    void appendUnpacked(std::uint32_t arc, bool upwards, std::vector<std::uint32_t>& arcs) const;

    const Graph::RoadGraph& graph;
    const CCHMetric& metric;
    const CCHTopology& topology;
    TimestampedArray<Label> labels;
    std::vector<std::uint32_t> settled;
    std::uint32_t settledCount = 0;
    bool recordSettled = false;
    std::uint32_t ends[2] = {0, 0};
    std::uint32_t meeting = 0;
    Distance best = infiniteDistance;
    QueryStatus status = QueryStatus::Unreachable;
};

} // namespace Routing
