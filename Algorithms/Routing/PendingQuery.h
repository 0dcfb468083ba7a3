#pragma once

#include "Algorithms/Routing/Pending.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/Path.h"
#include "Routing/QueryStatus.h"

#include <cstdint>
#include <utility>

// How a query is made over published data: Query(graph, data) unless a
// query says otherwise (by a specialization, or a Make of its own).
template <typename Query, typename Data> struct QueryOver {
    static Query make(const Graph::RoadGraph& graph, const Data& data) {
        return Query(graph, data);
    }
};

// A query on whatever the server holds at the run: made over the published
// data, or AlgorithmUnavailable (from Pending::get) saying why there is none
// yet. It has the closures overload of `run` exactly when Query has one, so
// that RoutePlugin refuses closures for a query that cannot honour them.
template <typename Query, typename Data, typename Make = QueryOver<Query, Data>>
class PendingQuery {
public:
    using Workspace = typename Query::Workspace;

    // `pending` outlives the query.
    PendingQuery(const Graph::RoadGraph& graph, const Pending<Data>& pending)
        : graph(graph), pending(pending) {}

    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled) const {
        return query().run(workspace, source, target, maxSettled);
    }
    template <typename Q = Query>
    auto run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
             std::uint32_t maxSettled, const Routing::ArcChanges& changes) const
        -> decltype(std::declval<const Q&>().run(workspace, source, target, maxSettled, changes)) {
        return query().run(workspace, source, target, maxSettled, changes);
    }
    Routing::Path path(const Workspace& workspace) const { return query().path(workspace); }
    // Into the vectors given, where Query can (see RoutePlugin).
    template <typename Q = Query>
    auto path(const Workspace& workspace, Routing::Path& path) const
        -> decltype(std::declval<const Q&>().path(workspace, path)) {
        return query().path(workspace, path);
    }

private:
    Query query() const { return Make::make(graph, pending.get()); }

    const Graph::RoadGraph& graph;
    const Pending<Data>& pending;
};
