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
    struct NodeState {
        std::uint32_t distance;
        std::uint32_t stamp;
        // The node and arc index (in `up` forwards, `down` backwards) that
        // reached this node.
        std::uint32_t parentNode;
        std::uint32_t parentArc;
    };
    using QueueEntry = std::pair<std::uint32_t, std::uint32_t>;

    struct Direction {
        std::vector<NodeState> state;
        std::vector<QueueEntry> queue;
    };

    std::uint32_t distanceOf(const Direction& direction, std::uint32_t rank) const {
        const NodeState& node = direction.state[rank];
        return node.stamp == stamp ? node.distance : infinity;
    }
    // Settles the next node of the forward (forward == true) or backward search.
    void step(bool forward);
    void appendUnpacked(std::uint32_t from, std::uint32_t to, std::uint32_t middle,
                        std::vector<std::uint32_t>& ranks) const;

    const ContractionHierarchy& hierarchy;
    Direction directions[2];
    std::uint32_t stamp = 0;
    std::uint32_t bestDistance = infinity;
    std::uint32_t meetingRank = 0;
    bool stoppedAtLimit = false;
    std::uint32_t sourceRank = 0;
    std::vector<std::uint32_t> settledRanks;
};

} // namespace Routing
