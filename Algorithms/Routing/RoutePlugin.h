#pragma once

#include "Algorithms/QueryRefused.h"
#include "Algorithms/Routing/RouteAlgorithm.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/Path.h"
#include "Routing/SearchRecord.h"
#include "Routing/SlotWorkspaces.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

// Whether a plug-in searches between two nodes or from the source alone.
enum class RouteForm { PointToPoint, FromSource };

// A query class as a catalogue algorithm. `Query` is a const object over
// the graph, one per metric, with the interface of Routing::Dijkstra:
//
//   class Query {
//   public:
//       class Workspace;  // made as Workspace(graph, WorkspaceMemory&), and
//                         // a Routing::SearchRecord (settled nodes, ends)
//       QueryStatus run(Workspace&, source, target, maxSettled) const;
//       QueryStatus runFromSource(Workspace&, source, maxSettled) const;  // FromSource form
//       Routing::Path path(const Workspace&) const;
//       void path(const Workspace&, Routing::Path&) const;  // optional: into
//                                                           // vectors given
//   };
//
// A query that honours closures has `run` (and `runFromSource`, with its
// budget) with a last argument `const Routing::ArcChanges&`; any other is
// refused a query with closures (422, "<name>: not supported with
// closures").
//
// The plug-in keeps a workspace per slot of runs side by side, made before
// the server forks (prepareSlots), and runs each query on its slot's: a run
// allocates and clears nothing the size of the graph. With the second form
// of `path`, the path goes into vectors reserved then as well, so that a
// forked run allocates nothing (malloc would write pages that fork made
// copy-on-write, a page fault each).
template <typename Query> class RoutePlugin : public RouteAlgorithm {
public:
    using Workspace = typename Query::Workspace;

    // One query per metric.
    RoutePlugin(const Graph::RoadGraph& graph, RouteResult::Style style, Query travelTime,
                Query length, RouteForm form = RouteForm::PointToPoint)
        : RouteAlgorithm(graph, std::move(style), form == RouteForm::FromSource),
          queries{std::move(travelTime), std::move(length)}, workspaces(graph) {
        static_assert(HasRun<Query>::value || HasRunFromSource<Query>::value,
                      "a query runs between two nodes, or from a source");
        ORVANE_ASSERT(form == RouteForm::PointToPoint ? HasRun<Query>::value
                                                      : HasRunFromSource<Query>::value,
                      this->style().name << ": the query has no run of this form");
    }

    // For a query made from the graph and a metric.
    template <typename Q = Query, typename = std::enable_if_t<std::is_constructible<
                                      Q, const Graph::RoadGraph&, Graph::Metric>::value>>
    RoutePlugin(const Graph::RoadGraph& graph, RouteResult::Style style,
                RouteForm form = RouteForm::PointToPoint)
        : RoutePlugin(graph, std::move(style), Query(graph, Graph::Metric::TravelTime),
                      Query(graph, Graph::Metric::Length), form) {}

    void prepareSlots(int count) override {
        workspaces.prepare(count);
        reservePath();
    }
    void reserveSlots(int count) override {
        workspaces.prepare(count, Routing::SlotWorkspaces<Workspace>::budgetBytes(), false);
        reservePath();
    }
    void populateSlot(int slot) override { workspaces.populate(slot); }
    void useSlot(int slot) override { slotInUse = slot; }

    RouteResult::Answer answer(std::uint32_t source, std::uint32_t target,
                               const RouteResult::Request& request) override {
        const Query& query = queries[index(request.metric)];
        Workspace& workspace = workspaces.forSlot(slotInUse);
        workspace.recordSettledNodes(request.searchSpace);
        RouteResult::Answer answer;
        answer.fromSource = target == Routing::noTarget;
        const auto start = std::chrono::steady_clock::now();
        answer.status = search(query, workspace, source, target, request);
        if constexpr (HasPathInto<Query>::value)
            query.path(workspace, pathMemory);
        else
            pathMemory = query.path(workspace);
        const auto end = std::chrono::steady_clock::now();
        answer.runTimeInMs = std::chrono::duration<double, std::milli>(end - start).count();
        // The reserved vectors go with the answer: a forked run has one,
        // and a process that goes on allocates its next paths.
        std::swap(answer.path, pathMemory);
        answer.settledCount = workspace.numSettled();
        answer.settledNodes = workspace.settledNodes();
        return answer;
    }

protected:
    // One run as asked; a plug-in with parameters of its own (a budget,
    // say) overrides it to pass them to its query.
    virtual Routing::QueryStatus search(const Query& query, Workspace& workspace,
                                        std::uint32_t source, std::uint32_t target,
                                        const RouteResult::Request& request) {
        const Routing::ArcChanges& changes = request.changes;
        if constexpr (HasRunFromSource<Query>::value) {
            if (target == Routing::noTarget) {
                if constexpr (HasRunFromSourceWithChanges<Query>::value) {
                    return query.runFromSource(workspace, source, request.maxSettled,
                                               Routing::infiniteDistance, changes);
                } else {
                    refuseChanges(changes);
                    return query.runFromSource(workspace, source, request.maxSettled);
                }
            }
        }
        if constexpr (HasRunWithChanges<Query>::value) {
            return query.run(workspace, source, target, request.maxSettled, changes);
        } else if constexpr (HasRun<Query>::value) {
            refuseChanges(changes);
            return query.run(workspace, source, target, request.maxSettled);
        } else {
            return Routing::QueryStatus::Unreachable;
        }
    }

    // For a query that cannot honour closures: a refusal unless there are none.
    void refuseChanges(const Routing::ArcChanges& changes) const {
        if (!changes.empty())
            throw QueryRefused(QueryRefused::notSupported,
                               style().name + ": not supported with closures");
    }

private:
    template <typename Q, typename = void> struct HasRunFromSource : std::false_type {};
    template <typename Q>
    struct HasRunFromSource<Q, std::void_t<decltype(std::declval<const Q&>().runFromSource(
                                   std::declval<typename Q::Workspace&>(), 0u, 0u))>>
        : std::true_type {};
    template <typename Q, typename = void> struct HasRun : std::false_type {};
    template <typename Q>
    struct HasRun<Q, std::void_t<decltype(std::declval<const Q&>().run(
                         std::declval<typename Q::Workspace&>(), 0u, 0u, 0u))>> : std::true_type {};

    template <typename Q, typename = void> struct HasRunFromSourceWithChanges : std::false_type {};
    template <typename Q>
    struct HasRunFromSourceWithChanges<Q,
                                       std::void_t<decltype(std::declval<const Q&>().runFromSource(
                                           std::declval<typename Q::Workspace&>(), 0u, 0u, 0u,
                                           std::declval<const Routing::ArcChanges&>()))>>
        : std::true_type {};
    template <typename Q, typename = void> struct HasRunWithChanges : std::false_type {};
    template <typename Q>
    struct HasRunWithChanges<Q, std::void_t<decltype(std::declval<const Q&>().run(
                                    std::declval<typename Q::Workspace&>(), 0u, 0u, 0u,
                                    std::declval<const Routing::ArcChanges&>()))>>
        : std::true_type {};

    template <typename Q, typename = void> struct HasPathInto : std::false_type {};
    template <typename Q>
    struct HasPathInto<
        Q, std::void_t<decltype(std::declval<const Q&>().path(
               std::declval<const typename Q::Workspace&>(), std::declval<Routing::Path&>()))>>
        : std::true_type {};

    // Room for the nodes and arcs of most paths, in pages that nothing
    // writes before a run does.
    void reservePath() {
        if constexpr (HasPathInto<Query>::value) {
            const std::size_t room = std::min<std::size_t>(graph.numNodes(), reservedPathNodes);
            pathMemory.nodes.reserve(room);
            pathMemory.arcs.reserve(room);
        }
    }

    static std::size_t index(Graph::Metric metric) {
        return metric == Graph::Metric::TravelTime ? 0 : 1;
    }

    const Query queries[2];
    Routing::SlotWorkspaces<Workspace> workspaces;
    int slotInUse = -1;
    // A route of more nodes grows its vectors in the run.
    static constexpr std::size_t reservedPathNodes = std::size_t{1} << 16;
    Routing::Path pathMemory;
};
