#pragma once

#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/PendingQuery.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"

#include <vector>

// The customizable hierarchy's query over the customization the server
// holds at the run; under closures, one that a CCHPartialCustomization
// applies now.
using PendingCustomizationQuery = PendingQuery<Routing::CCHQuery, Routing::CCHMetric>;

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
