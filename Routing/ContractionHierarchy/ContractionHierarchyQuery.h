#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/AddressableHeap.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Routing/Distance.h"
#include "Routing/HeapPositions.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/SearchRecord.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cstdint>
#include <vector>

namespace Routing {

// Shortest paths on a contraction hierarchy: a search upwards from the
// source and one upwards in the reverse direction from the target, taking
// turns, each one stalling a node that a higher node it has reached reaches
// more cheaply (that node's distance is not its own, so relaxing its arcs
// could only add nodes); in a core, both go on as Dijkstra. The answer is the best meeting once
// neither queue holds a distance below it. The query only reads the graph and the hierarchy; its
// state is a Workspace, reset in constant time.
class ContractionHierarchyQuery {
    // Both searches' distances, parents (the rank from which each search
    // reached the node; the arc is found again when a path is unpacked) and
    // queue positions (see PositionsInLabels) of a node side by side: the
    // test for a meeting then reads the line that the search has just read,
    // and a run in a forked child touches one array where it reaches a node
    // (where the parents or the positions had arrays of their own, each node
    // a search reached also wrote a page of them, and a child paid a page
    // fault for each such page: about 40 of a query's 100 at 1e5 nodes for
    // the parents, 12 for the positions). The parents are written whenever
    // a distance falls, so read only for nodes labelled in the current run.
    struct Label {
        Distance distance[2];
        std::uint32_t parent[2];
        std::uint32_t queuePosition[2];
    };
    struct QueuePosition {
        int direction;
        template <typename L> auto& operator()(L& label) const {
            return label.queuePosition[direction];
        }
    };
    using Queue = AddressableHeap<Distance, PositionsInLabels<Label, QueuePosition>>;

public:
    // The labels and queues of both searches, by rank; the settled
    // nodes (graph node ids) of both.
    class Workspace : public SearchRecord {
    public:
        Workspace(const Graph::RoadGraph& graph, WorkspaceMemory& memory);

    private:
        friend class ContractionHierarchyQuery;
        TimestampedArray<Label> labels;
        Queue queues[2];
        std::uint32_t ends[2] = {0, 0};
        Distance best = infiniteDistance;
        std::uint32_t meeting = 0;
    };

    // `hierarchy` is one of `graph` (see loadContractionHierarchy).
    ContractionHierarchyQuery(const Graph::RoadGraph& graph, const ContractionHierarchy& hierarchy);

    // Graph node ids. Settles at most `maxSettled` nodes in both searches
    // together (0: no limit).
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled = 0) const;

    // In the hierarchy's metric; infiniteDistance unless found.
    Distance distance(const Workspace& workspace) const {
        return workspace.found() ? workspace.best : infiniteDistance;
    }
    // The path in graph arcs, shortcuts unpacked; empty unless found.
    Path path(const Workspace& workspace) const {
        Path found;
        path(workspace, found);
        return found;
    }
    // The same into `path`, whose vectors keep their memory: a run that
    // was given enough allocates nothing.
    void path(const Workspace& workspace, Path& path) const;

private:
    static Distance distanceOf(const Workspace& workspace, int direction, std::uint32_t rank) {
        const Label* label = workspace.labels.find(rank);
        return label != nullptr ? label->distance[direction] : infiniteDistance;
    }
    static void reach(Workspace& workspace, int direction, std::uint32_t rank, Distance distance,
                      std::uint32_t parent);
    QueryStatus search(Workspace& workspace, std::uint32_t maxSettled) const;
    // Settles the next node of the forward (0) or backward (1) search.
    void settleNext(Workspace& workspace, int direction) const;
    // The hierarchy arc by which the search in `direction` reached `rank`
    // from its parent: in the parent's list, the first of least weight to it
    // (the one the search took).
    std::uint32_t parentArc(int direction, std::uint32_t parent, std::uint32_t rank) const;
    // Appends the graph arcs of a hierarchy arc from `from` to `to`, last
    // arc first when `reversed`.
    void appendUnpacked(std::uint32_t from, std::uint32_t to, std::uint32_t unpack, bool reversed,
                        std::vector<std::uint32_t>& arcs) const;

    const Graph::RoadGraph& graph;
    const ContractionHierarchy& hierarchy;
    const ContractionHierarchy::Views& arrays;
    // Ranks from here on are the core's (see ContractionHierarchy).
    const std::uint32_t coreFirst;
};

} // namespace Routing
