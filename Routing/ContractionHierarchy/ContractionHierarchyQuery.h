#pragma once

#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Routing {

// Shortest paths on a contraction hierarchy: a search upwards from the
// source and one upwards in the reverse direction from the target, taking
// turns, each stalling a node that a higher one reaches more cheaply. The
// query owns its working memory and resets only what the last run touched;
// the hierarchy is read-only and may be shared by many queries.
class ContractionHierarchyQuery {
public:
    static constexpr std::uint32_t infinity = std::numeric_limits<std::uint32_t>::max();

    explicit ContractionHierarchyQuery(const ContractionHierarchy& hierarchy);

    // Node ids of the graph. `maxSettled` 0 means no limit; reaching the
    // limit ends the run without a route.
    void run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0);

    bool found() const { return bestDistance != infinity; }
    bool limitReached() const { return stoppedAtLimit; }
    // In the hierarchy's metric; infinity without a route.
    std::uint32_t distance() const { return bestDistance; }
    // Graph node ids from source to target, shortcuts unpacked; empty
    // without a route.
    std::vector<std::uint32_t> path() const;
    // Nodes taken from either queue, stalled ones included.
    std::uint32_t numSettled() const { return static_cast<std::uint32_t>(settledRanks.size()); }
    // Graph node ids in the order they were settled.
    std::vector<std::uint32_t> settledNodes() const;

private:
    // Both searches' distances of a node side by side: the meeting test
    // then reads the line that the search has just read.
    struct NodeState {
        std::uint32_t stamp;
        std::uint32_t distance[2];
    };
    // The node and arc index (in `up` forwards, `down` backwards) that
    // reached a node; written only when its distance falls.
    struct Parent {
        std::uint32_t node;
        std::uint32_t arc;
    };
    using QueueEntry = std::pair<std::uint32_t, std::uint32_t>;

    std::uint32_t distanceOf(int direction, std::uint32_t rank) const {
        const NodeState& node = state[rank];
        return node.stamp == stamp ? node.distance[direction] : infinity;
    }
    void reach(int direction, std::uint32_t rank, std::uint32_t distance, Parent parent);
    // Settles the next node of the forward (0) or backward (1) search.
    void step(int direction);
    void appendUnpacked(std::uint32_t from, std::uint32_t to, std::uint32_t middle,
                        std::vector<std::uint32_t>& ranks) const;

    const ContractionHierarchy& hierarchy;
    std::vector<NodeState> state;
    std::vector<Parent> parents[2];
    std::vector<QueueEntry> queues[2];
    std::uint32_t stamp = 0;
    std::uint32_t bestDistance = infinity;
    std::uint32_t meetingRank = 0;
    bool stoppedAtLimit = false;
    std::uint32_t sourceRank = 0;
    std::vector<std::uint32_t> settledRanks;
};

} // namespace Routing
