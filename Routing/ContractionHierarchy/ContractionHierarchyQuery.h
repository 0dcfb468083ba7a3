#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/TimestampedArray.h"
#include "Routing/ZeroedArray.h"

#include <cstdint>
#include <vector>

namespace Routing {

// Shortest paths on a contraction hierarchy: a search upwards from the
// source and one upwards in the reverse direction from the target, taking
// turns, each one stalling a node that a higher node it has reached reaches
// more cheaply (that node's distance is not its own, so relaxing its arcs
// could only add nodes). The answer is the best meeting once neither queue
// holds a distance below it. The query owns its working memory and resets
// only what the last run touched; the hierarchy is read-only.
class ContractionHierarchyQuery {
public:
    // `hierarchy` is one of `graph` (see loadContractionHierarchy).
    ContractionHierarchyQuery(const Graph::RoadGraph& graph, const ContractionHierarchy& hierarchy);

    // Keeps every settled node of both searches (graph node ids, in settle
    // order) for settledNodes().
    void recordSettledNodes(bool record) { recordSettled = record; }

    // Graph node ids. Settles at most `maxSettled` nodes in both searches
    // together (0: no limit).
    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0);

    QueryStatus lastStatus() const { return status; }
    // In the hierarchy's metric; infiniteDistance unless found.
    Distance distance() const { return status == QueryStatus::Found ? best : infiniteDistance; }
    // The path in graph arcs, shortcuts unpacked; empty unless found.
    Path path() const;

    // Nodes taken from either queue, stalled ones included.
    std::uint32_t numSettled() const { return settledCount; }
    const std::vector<std::uint32_t>& settledNodes() const { return settled; }

private:
    // Both searches' distances of a node side by side: the test for a
    // meeting then reads the line that the search has just read.
    struct Label {
        Distance distance[2];
    };
    // The rank and hierarchy arc (in `up` forwards, `down` backwards) by
    // which a search reached a node; written only when its distance falls.
    struct Parent {
        std::uint32_t rank;
        std::uint32_t arc;
    };

    Distance distanceOf(int direction, std::uint32_t rank) const {
        const Label* label = labels.find(rank);
        return label != nullptr ? label->distance[direction] : infiniteDistance;
    }
    void reach(int direction, std::uint32_t rank, Distance distance, Parent parent);
    QueryStatus search(std::uint32_t maxSettled);
    // Settles the next node of the forward (0) or backward (1) search.
    void settleNext(int direction);
    // Appends the graph arcs of a hierarchy arc from `from` to `to`.
    void appendUnpacked(std::uint32_t from, std::uint32_t to, std::uint32_t unpack,
                        std::vector<std::uint32_t>& arcs) const;

    const Graph::RoadGraph& graph;
    const ContractionHierarchy& hierarchy;
    const ContractionHierarchy::Views& arrays;
    TimestampedArray<Label> labels;
    ZeroedArray<Parent> parents[2];
    AddressableHeap<Distance> queues[2];
    std::vector<std::uint32_t> settled;
    std::uint32_t settledCount = 0;
    bool recordSettled = false;
    std::uint32_t ends[2] = {0, 0};
    Distance best = infiniteDistance;
    std::uint32_t meeting = 0;
    QueryStatus status = QueryStatus::Unreachable;
};

} // namespace Routing
