#pragma once

#include "Algorithms/Algorithm.h"
#include "Algorithms/Routing/RouteResult.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <cstdint>
#include <vector>

// Base of the shortest-path plug-ins (see RoutePlugin, which makes one of a
// query class): declares the parameters they share, `travelTime` (fastest
// route, else shortest), `searchSpace` (return the settled nodes),
// `maxSettled` (0: no limit), `checkReference` (run the reference
// Dijkstra after the algorithm and compare) and `closures` (arcs closed or
// slowed, see Routing::ArcChanges), reads them into a request,
// asks the algorithm for its answer and builds the result every plug-in
// gives alike.
class RouteAlgorithm : public Algorithm {
public:
    // A plug-in `fromSource` searches from the source alone, with or
    // without a target; any other needs both.
    RouteAlgorithm(const Graph::RoadGraph& graph, RouteResult::Style style,
                   bool fromSource = false);

    std::vector<Result> run(NodeId source, NodeId target) override;
    std::vector<Result> runSourceOnly(NodeId source) override;

    // The cap on settled nodes shown (default 100,000); not a query parameter,
    // since a front-end asking for millions would stall itself.
    void setMaxShownSettledNodes(std::uint32_t maxShown);

    // What the parameters in force ask for. Throws QueryRefused (400) for
    // closures that do not read.
    RouteResult::Request request() const;

    // Answers one query as `request` asks, from `source` to `target`
    // (Routing::noTarget: from the source alone), timing the search and the
    // path and nothing else. Node ids are valid. Throws AlgorithmUnavailable
    // while what it needs for the metric (a hierarchy, say) is not there.
    virtual RouteResult::Answer answer(std::uint32_t source, std::uint32_t target,
                                       const RouteResult::Request& request) = 0;

    const RouteResult::Style& style() const { return resultStyle; }
    bool searchesFromSource() const { return fromSource; }

protected:
    const Graph::RoadGraph& graph;

private:
    std::vector<Result> answerAndReport(std::uint32_t source, std::uint32_t target);

    const RouteResult::Style resultStyle;
    const bool fromSource;
    std::uint32_t maxShownSettled = 100000;
};
