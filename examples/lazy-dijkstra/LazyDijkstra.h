#pragma once
// A route algorithm of our own: Dijkstra as the textbook has it, with a
// binary heap that may hold a node more than once (an entry whose distance
// is no longer the node's is skipped) instead of a heap with decrease-key.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/PathReconstruction.h"
#include "Routing/QueryStatus.h"
#include "Routing/SearchRecord.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

// The query reads the graph only; what a run writes lives in a Workspace,
// which the plug-in keeps one of per slot of runs side by side.
class LazyDijkstra {
    struct Label {
        Routing::Distance distance;
        std::uint32_t parentArc;
    };

public:
    // A SearchRecord keeps the ends, the outcome and the settled nodes; the
    // labels come from `memory`, all zero at first, reset per run for free.
    class Workspace : public Routing::SearchRecord {
    public:
        Workspace(const Graph::RoadGraph& graph, Routing::WorkspaceMemory& memory)
            : SearchRecord(graph.numNodes(), memory), labels(graph.numNodes(), memory) {}

    private:
        friend class LazyDijkstra;
        Routing::TimestampedArray<Label> labels;
    };

    LazyDijkstra(const Graph::RoadGraph& graph, Graph::Metric metric)
        : graph(graph), weights(graph.weights(metric)) {}

    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled) const {
        workspace.begin(graph.numNodes(), source, target);
        workspace.labels.reset();
        using Entry = std::pair<std::uint64_t, std::uint32_t>; // distance, node
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        workspace.labels.set(source, {0, 0});
        queue.push({0, source});
        while (!queue.empty()) {
            const auto [distance, node] = queue.top();
            queue.pop();
            if (distance != workspace.labels[node].distance)
                continue; // settled before, by a shorter way
            workspace.settle(node);
            if (node == target)
                return workspace.end(Routing::QueryStatus::Found);
            if (workspace.limitReached(maxSettled))
                return workspace.end(Routing::QueryStatus::LimitReached);
            for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
                // In 64 bits: the sum of two 32-bit distances may not fit 32.
                const std::uint64_t candidate = distance + weights[arc];
                const Label* label = workspace.labels.find(graph.head(arc));
                if (candidate < Routing::infiniteDistance &&
                    (label == nullptr || candidate < label->distance)) {
                    workspace.labels.set(graph.head(arc),
                                         {static_cast<Routing::Distance>(candidate), arc});
                    queue.push({candidate, graph.head(arc)});
                }
            }
        }
        return workspace.end(Routing::QueryStatus::Unreachable);
    }

    Routing::Path path(const Workspace& workspace) const {
        Routing::Path path;
        if (workspace.found())
            Routing::appendForwardTreePath(
                graph, workspace.source(), workspace.target(),
                [&](std::uint32_t node) { return workspace.labels[node].parentArc; }, path);
        return path;
    }

private:
    const Graph::RoadGraph& graph;
    const ArrayView<std::uint32_t> weights;
};
