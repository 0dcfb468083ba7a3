#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/SearchRecord.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cstdint>
#include <vector>

namespace Routing {

// The elimination-tree query on a customized hierarchy: every node a search
// upwards from s can reach is an ancestor of s in the elimination tree, so
// the forward search walks s's ancestors in order, relaxing each one's
// upward arcs, with no queue; the backward search does the same from t over
// the downward weights. The common ancestors hold the meeting; the shortest
// meeting is the distance. Paths unpack through the triangles' middle
// nodes. The query only reads the metric; its state is a Workspace, reset
// in constant time.
class CCHQuery {
    struct Label {
        Distance distance[2];
        // The arc by which each side reached the rank.
        std::uint32_t parentArc[2];
    };

public:
    // Both sides' labels by rank; the visited ancestors (graph node ids).
    class Workspace : public SearchRecord {
    public:
        Workspace(const Graph::RoadGraph& graph, WorkspaceMemory& memory)
            : SearchRecord(2 * std::size_t{graph.numNodes()}, memory),
              labels(graph.numNodes(), memory) {}

    private:
        friend class CCHQuery;
        TimestampedArray<Label> labels;
        std::uint32_t ends[2] = {0, 0};
        std::uint32_t meeting = 0;
        Distance best = infiniteDistance;
    };

    // `metric` is of a topology of `graph`.
    CCHQuery(const Graph::RoadGraph& graph, const CCHMetric& metric);

    // Graph node ids. Visits at most `maxSettled` ancestors of both ends
    // together (0: no limit).
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled = 0) const;
    // The same under closures that a CCHPartialCustomization applies to the
    // metric now (it must, for non-empty `changes`): by the customized
    // weights, and no route beyond Graph::maxPathWeight, as for the other
    // searches under closures.
    QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                    std::uint32_t maxSettled, const ArcChanges& changes) const;

    Distance distance(const Workspace& workspace) const {
        return workspace.found() ? workspace.best : infiniteDistance;
    }
    // The path in graph arcs, hierarchy arcs unpacked; empty unless found.
    Path path(const Workspace& workspace) const {
        Path found;
        path(workspace, found);
        return found;
    }
    // The same into `path`, whose vectors keep their memory: a run whose
    // path fits allocates nothing.
    void path(const Workspace& workspace, Path& path) const;

private:
    QueryStatus search(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                       std::uint32_t maxSettled, const Distance* upWeights,
                       const Distance* downWeights, std::uint64_t farthest) const;
    // The lower rank of a hierarchy arc: the rank whose list holds it.
    std::uint32_t lowerEnd(std::uint32_t arc) const;
    // Appends the graph arcs of one direction of a hierarchy arc, the last
    // one first if `reversed`.
    void appendUnpacked(std::uint32_t arc, bool upwards, bool reversed,
                        std::vector<std::uint32_t>& arcs) const;

    const Graph::RoadGraph& graph;
    const CCHMetric& metric;
    const CCHTopology& topology;
};

} // namespace Routing
