#pragma once

#include "Routing/QueryStatus.h"
#include "Routing/WorkspaceMemory.h"
#include "Utilities/ArrayView.h"
#include "Utilities/Assert.h"

#include <cstdint>
#include <limits>

namespace Routing {

// The target of a search that has none (one to all).
constexpr std::uint32_t noTarget = std::numeric_limits<std::uint32_t>::max();

// What every search keeps about a run besides its labels and queues: the
// ends, how it ended, and the nodes it settled (counted always, kept in
// settle order when asked for). Part of each query's workspace; the query
// calls begin, settle and end.
class SearchRecord {
public:
    // Room for `maxRecorded` settled nodes (a search that settles more
    // keeps the first ones), in `memory`.
    SearchRecord(std::size_t maxRecorded, WorkspaceMemory& memory)
        : recorded(memory.take<std::uint32_t>(maxRecorded)), capacity(maxRecorded) {}

    // Keeps every settled node, in settle order, for settledNodes().
    void recordSettledNodes(bool record) { recording = record; }

    // Of the last run. Settle operations: a search that settles a node more
    // than once counts each time.
    std::uint32_t numSettled() const { return settledCount; }
    // Empty unless recording was asked for.
    ArrayView<std::uint32_t> settledNodes() const {
        return ArrayView<std::uint32_t>(recorded, recording ? recordedCount() : 0);
    }
    QueryStatus status() const { return lastStatus; }
    bool found() const { return lastStatus == QueryStatus::Found; }
    std::uint32_t source() const { return from; }
    // noTarget after a run to all nodes.
    std::uint32_t target() const { return to; }

    // Starts a run on a graph of `numNodes` nodes.
    void begin(std::uint32_t numNodes, std::uint32_t source, std::uint32_t target) {
        ORVANE_ASSERT(source < numNodes && (target < numNodes || target == noTarget),
                      "source " << source << " or target " << target << " beyond " << numNodes
                                << " nodes");
        from = source;
        to = target;
        settledCount = 0;
        lastStatus = QueryStatus::Unreachable;
    }

    void settle(std::uint32_t node) {
        if (recording && settledCount < capacity)
            recorded[settledCount] = node;
        ++settledCount;
    }

    // Whether `maxSettled` (0: no limit) nodes are settled.
    bool limitReached(std::uint32_t maxSettled) const {
        return maxSettled != 0 && settledCount >= maxSettled;
    }

    QueryStatus end(QueryStatus status) { return lastStatus = status; }

private:
    std::size_t recordedCount() const { return settledCount < capacity ? settledCount : capacity; }

    std::uint32_t* recorded;
    std::size_t capacity;
    bool recording = false;
    std::uint32_t settledCount = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    QueryStatus lastStatus = QueryStatus::Unreachable;
};

} // namespace Routing
