#pragma once

#include "Algorithms/Algorithm.h"
#include "Algorithms/Routing/RouteResult.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <cstdint>
#include <vector>

// Base of the shortest-path plug-ins: declares the parameters they share,
// `travelTime` (fastest route, else shortest), `searchSpace` (return the
// settled nodes) and `maxSettled` (0: no limit), reads them into a request
// and hands it to the algorithm. A derived class answers one query in
// route(), typically by creating its query object and calling
// RouteResult::run.
//
// The query object is made per run: each run happens in a forked child, and
// its working memory comes as untouched zero pages, so the run pays only
// for what it touches.
class RouteAlgorithm : public Algorithm {
public:
    RouteAlgorithm(const Graph::RoadGraph& graph, RouteResult::Style style);

    std::vector<Result> run(NodeId source, NodeId target) override;

    // The cap on settled nodes shown (default 100,000); not a query parameter,
    // since a front-end asking for millions would stall itself.
    void setMaxShownSettledNodes(std::uint32_t maxShown);

protected:
    virtual Result route(std::uint32_t source, std::uint32_t target,
                         const RouteResult::Request& request) = 0;

    const Graph::RoadGraph& graph;
    const RouteResult::Style style;

private:
    std::uint32_t maxShownSettled = 100000;
};
