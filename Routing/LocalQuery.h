#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/Distance.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"
#include "Routing/WorkspaceMemory.h"
#include "Utilities/ArrayView.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Routing {

// A query with a workspace of its own in private memory: for a program
// that answers one query at a time in one process (tests, benchmarks,
// tools), where a server keeps a workspace per slot instead.
template <typename Query> class LocalQuery {
public:
    using Workspace = typename Query::Workspace;

    LocalQuery(const Graph::RoadGraph& graph, Query query)
        : query(std::move(query)), workspace(graph, memory) {}
    // The query made of `graph` and `arguments`.
    template <typename... Arguments, typename = std::enable_if_t<std::is_constructible<
                                         Query, const Graph::RoadGraph&, Arguments...>::value>>
    explicit LocalQuery(const Graph::RoadGraph& graph, Arguments&&... arguments)
        : LocalQuery(graph, Query(graph, std::forward<Arguments>(arguments)...)) {}

    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled = 0) {
        return query.run(workspace, source, target, maxSettled);
    }
    // Under closures, for a query that takes them.
    QueryStatus run(std::uint32_t source, std::uint32_t target, std::uint32_t maxSettled,
                    const ArcChanges& changes) {
        return query.run(workspace, source, target, maxSettled, changes);
    }
    Distance distance() const { return query.distance(workspace); }
    Path path() const { return query.path(workspace); }

    void recordSettledNodes(bool record) { workspace.recordSettledNodes(record); }
    std::uint32_t numSettled() const { return workspace.numSettled(); }
    ArrayView<std::uint32_t> settledNodes() const { return workspace.settledNodes(); }

    const Query& base() const { return query; }
    Workspace& state() { return workspace; }

private:
    Query query;
    // Before the workspace, which takes its arrays from it.
    WorkspaceMemory memory;
    Workspace workspace;
};

} // namespace Routing
