#pragma once

#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"

#include <vector>

// The customizable hierarchy's query on whatever the server holds at the
// run: the published customization, or AlgorithmUnavailable saying why
// there is none yet.
class PendingCustomizationQuery {
public:
    using Workspace = Routing::CCHQuery::Workspace;

    PendingCustomizationQuery(const Graph::RoadGraph& graph,
                              const PendingCustomization& customization)
        : graph(graph), customization(customization) {}

    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled) const {
        return query().run(workspace, source, target, maxSettled);
    }
    // Under closures that a CCHPartialCustomization applies now.
    Routing::QueryStatus run(Workspace& workspace, std::uint32_t source, std::uint32_t target,
                             std::uint32_t maxSettled, const Routing::ArcChanges& changes) const {
        return query().run(workspace, source, target, maxSettled, changes);
    }
    Routing::Path path(const Workspace& workspace) const { return query().path(workspace); }

private:
    Routing::CCHQuery query() const { return Routing::CCHQuery(graph, customization.get()); }

    const Graph::RoadGraph& graph;
    const PendingCustomization& customization;
};

// Customizable contraction hierarchies as a plug-in. A query with closures
// customizes again the part of the hierarchy that they reach
// (CCHPartialCustomization) before its search, and restores it after the
// path; the answer then also says "Partial customization (ms)", which its
// "Run time (ms)" includes. Runs with closures on one metric take turns, as
// the server's children (each with its own copy) do anyway.
class CCHAlgorithm : public RoutePlugin<PendingCustomizationQuery> {
public:
    // Both metrics of one topology of `graph`; they outlive the plug-in.
    CCHAlgorithm(const Graph::RoadGraph& graph, const PendingCustomization& travelTime,
                 const PendingCustomization& length);

    RouteResult::Answer answer(std::uint32_t source, std::uint32_t target,
                               const RouteResult::Request& request) override;
    std::vector<Result> run(NodeId source, NodeId target) override;

private:
    const PendingCustomization& travelTime;
    const PendingCustomization& length;
    // Of the last run, if it had closures.
    double customizationMs = -1.0;
};
