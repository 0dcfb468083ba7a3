/*
 * Carries a query from parameters to result: the parameters in force become a request, the derived
 * plug-in's answer() does the search, and RouteResult turns what it found into the one result
 * returned. Both entry points end in answerAndReport and differ in the target they hand it. The
 * request is read afresh for each query, before the search, so closures that do not parse end the
 * query before any work is done.
 */
#include "Algorithms/Routing/RouteAlgorithm.h"

#include "Algorithms/QueryRefused.h"
#include "Routing/SearchRecord.h"

#include <string>
#include <utility>

RouteAlgorithm::RouteAlgorithm(const Graph::RoadGraph& graph, RouteResult::Style style,
                               bool fromSource)
    : graph(graph), resultStyle(std::move(style)), fromSource(fromSource) {
    addParameter(Parameter("bool", "travelTime", "fastest route (off: shortest)", "true", true));
    addParameter(Parameter("bool", "searchSpace", "show the settled nodes", "true", true));
    addParameter(Parameter("int", "maxSettled", "limit on settled nodes (0: none)", "0", true, "0",
                           "", "1000"));
    addParameter(Parameter("bool", "checkReference", "check against the reference", "false", true));
    addParameter(Parameter("string", "closures", "closed or slowed arcs", "", true));
}

void RouteAlgorithm::setMaxShownSettledNodes(std::uint32_t maxShown) {
    maxShownSettled = maxShown;
}

RouteResult::Request RouteAlgorithm::request() const {
    RouteResult::Request request;
    request.metric =
        getParameter<bool>("travelTime") ? Graph::Metric::TravelTime : Graph::Metric::Length;
    request.searchSpace = getParameter<bool>("searchSpace");
    // A negative limit is read as none, as 0 is.
    const int maxSettled = getParameter<int>("maxSettled");
    // The sign is tested before the cast, since -1 cast directly would become 4294967295.
    request.maxSettled = maxSettled > 0 ? static_cast<std::uint32_t>(maxSettled) : 0;
    request.maxShownSettled = maxShownSettled;
    request.checkReference = getParameter<bool>("checkReference");
    std::string problem;
    if (!Routing::ArcChanges::parse(getParameter<std::string>("closures"), graph, request.changes,
                                    problem))
        throw QueryRefused(QueryRefused::badValue, problem);
    return request;
}

std::vector<Result> RouteAlgorithm::run(NodeId source, NodeId target) {
    // A plug-in that searches from the source drops the target here, which also switches off the
    // reference comparison below.
    return answerAndReport(source, fromSource ? Routing::noTarget : target);
}

std::vector<Result> RouteAlgorithm::runSourceOnly(NodeId source) {
    // A plug-in that needs a target leaves the reply to the base class.
    if (!fromSource)
        return Algorithm::runSourceOnly(source);
    return answerAndReport(source, Routing::noTarget);
}

std::vector<Result> RouteAlgorithm::answerAndReport(std::uint32_t source, std::uint32_t target) {
    const RouteResult::Request asked = request();
    const RouteResult::Answer found = answer(source, target, asked);
    Result result = RouteResult::build(graph, resultStyle, asked, found);
    // Comes after the answer, so the reference run stays out of its timing; without a target there
    // is no route to compare.
    if (asked.checkReference && target != Routing::noTarget)
        RouteResult::addReference(result, graph, asked, source, target, found);
    return {result};
}
