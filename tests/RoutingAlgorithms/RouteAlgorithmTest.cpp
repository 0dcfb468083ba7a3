/*
 * Holds every route algorithm of the catalogue to the same behaviour: the suite is instantiated
 * with the catalogue's keys, and each test runs once for each key on an algorithm made for it.
 * Routes and their figures are recomputed from the graph's arcs and compared with a reference
 * search, for travel time and for length. Small hand-made graphs cover unreachable targets and
 * closures. Separate tests then take up a deliberately wrong search, the source-only form, ALT's
 * landmarks, and the helpers that format numbers and pick samples.
 */
#include "Algorithms/QueryRefused.h"
#include "Algorithms/Routing/ALTAlgorithm.h"
#include "Algorithms/Routing/RoutePlugin.h"
#include "Algorithms/Routing/RouteResult.h"
#include "Routing/Dijkstra.h"
#include "Routing/ReferenceDijkstra.h"
#include "Utilities/Vorla.h"
#include "tests/Routing/ALTOnTheFly.h"
#include "tests/Routing/CatalogueOnTheFly.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Graph::Metric;

// One graph for the whole program, built on the first call, so that algorithms and reference
// searches share node and arc numbers.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(2500, 5);
    return graph;
}

// Allows lookup by name; at() throws for an entry that is missing, which fails the test.
std::map<std::string, std::string> parametersOf(const Result& result) {
    return std::map<std::string, std::string>(result.parameters.begin(), result.parameters.end());
}

// The catalogue's algorithm of that key, made for `graph`.
std::unique_ptr<RouteAlgorithm> make(const std::string& key, const Graph::RoadGraph& graph) {
    // Each call builds the whole catalogue and moves one algorithm out of it; the others go when
    // the temporary list does. An unknown key records a failure and gives null.
    for (RouteListing& listing : catalogueOnTheFly(graph))
        if (listing.key == key)
            return std::move(listing.algorithm);
    ADD_FAILURE() << key << " is not in the catalogue";
    return nullptr;
}

// googletest evaluates this before the first test runs, to learn which instances there are, so the
// shared network is built by then.
std::vector<std::string> catalogueKeys() {
    std::vector<std::string> keys;
    for (const RouteListing& listing : catalogueOnTheFly(roadNetwork()))
        keys.push_back(listing.key);
    return keys;
}

// The parameter is the catalogue key of the algorithm under test.
class RouteAlgorithmTest : public testing::TestWithParam<std::string> {
protected:
    // Values stay set on the algorithm, so a later run in the same test inherits whatever it does
    // not overwrite. A name the algorithm does not have makes at() throw.
    std::vector<Result> run(std::uint32_t source, std::uint32_t target,
                            const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values)
            algorithm->parameters.at(name).setValue(value);
        return algorithm->run(static_cast<int>(source), static_cast<int>(target));
    }

    // Made anew for each test, so parameters and limits changed in one do not reach another.
    std::unique_ptr<RouteAlgorithm> algorithm = make(GetParam(), roadNetwork());
};

TEST_P(RouteAlgorithmTest, ListsTheCommonParameters) {
    const auto& parameters = algorithm->parameters;
    ASSERT_EQ(parameters.size(), 5u);
    // Each row holds the name, the type and the default. Together with the count of 5 above, this
    // means a parameter added to or dropped from an algorithm has to be changed here too.
    const std::vector<std::vector<std::string>> expected{{"travelTime", "bool", "true"},
                                                         {"searchSpace", "bool", "true"},
                                                         {"maxSettled", "int", "0"},
                                                         {"checkReference", "bool", "false"},
                                                         {"closures", "string", ""}};
    for (const auto& entry : expected) {
        ASSERT_EQ(parameters.count(entry[0]), 1u) << entry[0];
        EXPECT_EQ(parameters.at(entry[0]).type, entry[1]) << entry[0];
        EXPECT_EQ(parameters.at(entry[0]).defaultValue, entry[2]) << entry[0];
    }
}

// In both metrics the route is the shortest, its length and travel time are
// those of its arcs, and the search space holds every settled node.
TEST_P(RouteAlgorithmTest, ReportsTheShortestRouteAndItsSearchSpace) {
    const Graph::RoadGraph& graph = roadNetwork();
    const std::uint32_t source = 17;
    const std::uint32_t target = graph.numNodes() - 40;
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const bool travelTime = metric == Metric::TravelTime;
        const auto results = run(source, target, {{"travelTime", travelTime ? "true" : "false"}});
        // ALT marks its landmarks in a second result.
        ASSERT_GE(results.size(), 1u);
        const Result& result = results.front();
        const auto parameters = parametersOf(result);
        EXPECT_EQ(parameters.count("No route"), 0u);

        ASSERT_EQ(result.paths.size(), 1u);
        const std::vector<NodeId>& nodes = result.paths.front().nodeIds;
        ASSERT_GE(nodes.size(), 2u);
        EXPECT_EQ(nodes.front(), static_cast<int>(source));
        EXPECT_EQ(nodes.back(), static_cast<int>(target));
        EXPECT_EQ(result.paths.front().color, result.color);
        // Both sums are kept whatever the metric: the one searched has to equal the reference
        // distance, and both have to match the figures reported.
        std::uint64_t lengthInCm = 0;
        std::uint64_t travelTimeInMs = 0;
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            // The cheapest arc between the two nodes in the metric searched.
            std::uint32_t best = graph.numArcs();
            // Several arcs may join the same two nodes, and the route lists nodes only, so the
            // cheapest in the searched metric is the one a shortest route uses. The arc count
            // serves as "none found", since arc ids are below it.
            for (std::uint32_t arc = graph.firstOut(nodes[i]); arc < graph.endOut(nodes[i]); ++arc)
                if (graph.head(arc) == nodes[i + 1] &&
                    (best == graph.numArcs() ||
                     graph.weights(metric)[arc] < graph.weights(metric)[best]))
                    best = arc;
            ASSERT_NE(best, graph.numArcs())
                << "no arc from " << nodes[i] << " to " << nodes[i + 1];
            lengthInCm += graph.arrays().lengthInCm[best];
            travelTimeInMs += graph.arrays().travelTimeInMs[best];
        }
        const std::uint64_t shortest = Routing::referenceDistances(graph, metric, source)[target];
        EXPECT_EQ(travelTime ? travelTimeInMs : lengthInCm, shortest);
        // Weights are whole centimetres and milliseconds, so two decimals turn them into metres
        // and three into seconds: 123456 cm reads "1234.56".
        EXPECT_EQ(parameters.at("Length (m)"), RouteResult::fixedPoint(lengthInCm, 2));
        EXPECT_EQ(parameters.at("Travel time (s)"), RouteResult::fixedPoint(travelTimeInMs, 3));
        // The run time differs from run to run, so only its having a decimal point is checked.
        EXPECT_NE(parameters.at("Run time (ms)").find('.'), std::string::npos);

        // The network is small enough for the default display limit, so all settled nodes are
        // shown and the three counts agree.
        const std::string settled = parameters.at("Settled nodes");
        EXPECT_EQ(parameters.at("Shown settled nodes"), settled);
        EXPECT_EQ(std::to_string(result.nodes.size()), settled);
        // A hierarchy's search can pass over nodes of the route by shortcuts, so the settled nodes
        // need not cover the route; more than half as many is asked of every algorithm.
        EXPECT_GT(result.nodes.size(), nodes.size() / 2);
        // The search space must not be drawn in the route's colour, or the two could not be told
        // apart.
        for (const Result::Node& node : result.nodes)
            EXPECT_NE(node.color, result.color);
    }
}

TEST_P(RouteAlgorithmTest, ShowsAnEvenSampleOfALargeSearchSpace) {
    // Limits what is shown, not what is searched: the settled count below still has to exceed 30.
    algorithm->setMaxShownSettledNodes(10);
    const auto results = run(3, roadNetwork().numNodes() - 3, {});
    const auto parameters = parametersOf(results.front());
    // More than shown, for every algorithm: a hierarchy settles few.
    EXPECT_GT(std::stoi(parameters.at("Settled nodes")), 30);
    EXPECT_EQ(parameters.at("Shown settled nodes"), "10");
    ASSERT_EQ(results.front().nodes.size(), 10u);
    // The first settled node is an end of the route.
    EXPECT_EQ(results.front().nodes.front().nodeId, 3);
}

TEST_P(RouteAlgorithmTest, LeavesTheSearchSpaceOutWhenNotAsked) {
    const auto results = run(3, 900, {{"searchSpace", "false"}});
    const auto parameters = parametersOf(results.front());
    EXPECT_TRUE(results.front().nodes.empty());
    // The entry is absent rather than zero, while the settled count and the route are reported as
    // usual.
    EXPECT_EQ(parameters.count("Shown settled nodes"), 0u);
    EXPECT_GT(std::stoi(parameters.at("Settled nodes")), 1);
    EXPECT_EQ(results.front().paths.size(), 1u);
}

TEST_P(RouteAlgorithmTest, ALimitReachedGivesNoRoute) {
    // The same query settles more than 30 nodes when it has no limit, as the sampling test checks,
    // so 25 is sure to cut it short.
    const auto results = run(3, roadNetwork().numNodes() - 3, {{"maxSettled", "25"}});
    const Result& result = results.front();
    const auto parameters = parametersOf(result);
    EXPECT_TRUE(result.paths.empty());
    EXPECT_EQ(parameters.at("No route"),
              "The limit of 25 settled nodes was reached before the shortest path was known.");
    // The limit itself is still used up: exactly 25 nodes are settled and shown, though there is
    // no route and hence no length or travel time.
    EXPECT_EQ(parameters.at("Settled nodes"), "25");
    EXPECT_EQ(result.nodes.size(), 25u);
    EXPECT_EQ(parameters.count("Length (m)"), 0u);
    EXPECT_EQ(parameters.count("Travel time (s)"), 0u);
}

TEST_P(RouteAlgorithmTest, AnUnreachableTargetGivesNoRoute) {
    // Two nodes joined one way only.
    const std::vector<Geometry::Point> positions{{49.0, 8.4}, {49.001, 8.4}};
    // The single arc leads from 0 to 1, so the way back does not exist.
    const Graph::RoadGraph graph =
        TestGraphs::graphFromArcs(positions, {TestGraphs::roadArc(positions, 0, 1, 1.0, 10.0)});
    // The fixture's algorithm belongs to the large network, so this graph needs one of its own.
    auto oneWay = make(GetParam(), graph);
    const auto forward = oneWay->run(0, 1);
    EXPECT_EQ(forward.front().paths.at(0).nodeIds, (std::vector<NodeId>{0, 1}));
    // Asked of the same object straight after a success, so a route left over from the first query
    // would show. The reason differs from the one given for a limit reached.
    const auto backward = oneWay->run(1, 0);
    EXPECT_TRUE(backward.front().paths.empty());
    EXPECT_EQ(parametersOf(backward.front()).at("No route"),
              "The target cannot be reached from the source.");
}

// Asked to, each algorithm is checked against the reference after its run:
// on a route, and on none.
TEST_P(RouteAlgorithmTest, ChecksItselfAgainstTheReference) {
    const Graph::RoadGraph& graph = roadNetwork();
    struct Case {
        const char* travelTime;
        const char* searched;
        const char* reference;
    };
    // Each case pairs the figure of the searched metric with the reference figure it must equal as
    // text. Of the other metric's reference figure only the presence is checked.
    for (const Case& c : {Case{"true", "Travel time (s)", "Reference travel time (s)"},
                          Case{"false", "Length (m)", "Reference length (m)"}}) {
        const auto results = run(17, graph.numNodes() - 40,
                                 {{"checkReference", "true"}, {"travelTime", c.travelTime}});
        const auto parameters = parametersOf(results.front());
        EXPECT_EQ(parameters.at("Exact"), "true") << c.searched;
        EXPECT_EQ(parameters.at(c.reference), parameters.at(c.searched));
        EXPECT_EQ(parameters.count("Reference length (m)"), 1u);
        EXPECT_EQ(parameters.count("Reference travel time (s)"), 1u);
    }
    // The check is still switched on from the loop, so it has to be turned off by name. The metric
    // also stays at length, the last one set.
    const auto unchecked = run(3, graph.numNodes() - 3, {{"checkReference", "false"}});
    EXPECT_EQ(parametersOf(unchecked.front()).count("Exact"), 0u);
    // Stopped at 25 nodes the algorithm has no route, whereas the reference does find one, so the
    // answer counts as inexact.
    const auto stopped =
        run(3, graph.numNodes() - 3, {{"maxSettled", "25"}, {"checkReference", "true"}});
    EXPECT_EQ(parametersOf(stopped.front()).at("Exact"), "false");
}

// Closures on a small map where they matter: from 0 to 4 the way is
// 0 1 3 4, a little slower 0 2 3 4, and 3 -> 4 the only way into 4; the
// road 0 5 is on no route. Each algorithm that takes closures goes round,
// finds no route or keeps its route as the reference does under the same
// closures, and the next query without them answers as before; contraction
// hierarchies refuse them.
TEST_P(RouteAlgorithmTest, HonoursClosuresAsTheReference) {
    const std::vector<Geometry::Point> positions{{49.000, 8.400}, {49.001, 8.401}, {48.999, 8.401},
                                                 {49.000, 8.402}, {49.000, 8.403}, {49.002, 8.400}};
    using TestGraphs::roadArc;
    std::vector<Graph::ArcList::Arc> arcs;
    // Each row becomes two arcs, one in each direction, with the same detour and speed. The way by
    // node 2 has the larger detour and the lower speed, so it loses in both metrics.
    for (const auto& [from, to, detour, speed] :
         std::vector<std::tuple<std::uint32_t, std::uint32_t, double, double>>{{0, 1, 1.0, 20.0},
                                                                               {1, 3, 1.0, 20.0},
                                                                               {0, 2, 1.1, 15.0},
                                                                               {2, 3, 1.1, 15.0},
                                                                               {0, 5, 1.0, 20.0}}) {
        arcs.push_back(roadArc(positions, from, to, detour, speed));
        arcs.push_back(roadArc(positions, to, from, detour, speed));
    }
    // Added in one direction only, so nothing leads out of 4.
    arcs.push_back(roadArc(positions, 3, 4, 1.0, 20.0));
    const Graph::RoadGraph graph = TestGraphs::graphFromArcs(positions, arcs);
    // Gives the arc's id as text, ready to be joined into a closures string. Ids are looked up
    // because building the graph may number arcs differently from the list above.
    const auto arc = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t a = graph.firstOut(from); a < graph.endOut(from); ++a)
            if (graph.head(a) == to)
                return std::to_string(a);
        ADD_FAILURE() << "no arc " << from << " -> " << to;
        return std::string();
    };
    // The two ways from 0 to 4; they differ only in the node between 0 and 3.
    const std::vector<NodeId> direct{0, 1, 3, 4}, round{0, 2, 3, 4};
    struct Case {
        std::string closures;
        std::vector<NodeId> route; // empty: none
    };
    // Counting each leg by 1 as 1 and by 2 as 1.1, the ways to 3 measure 2 and 2.2. Slowing 0 to 1
    // by 1.01 gives 2.01 and keeps the direct way; by 10 it gives 11 and sends the route round.
    // Closing both 0 to 1 and 0 to 2 leaves only the dead end at 5. The repeated case without
    // closures, at the end, follows closed ones on purpose.
    const std::vector<Case> cases{
        {"", direct},
        {arc(0, 1), round},
        {arc(0, 1) + ":10", round},
        {arc(0, 1) + ":1.01", direct},
        {arc(3, 4), {}},
        {arc(1, 0) + "," + arc(0, 5) + "," + arc(5, 0), direct},
        {arc(0, 1) + "," + arc(0, 2), {}},
        {"", direct},
    };
    // Hides the fixture's member, which was made for the large network. One object serves all
    // cases in both metrics, so anything a closure left behind would spoil a later answer.
    auto algorithm = make(GetParam(), graph);
    // Holds, for each metric, the parameters of its first answer without closures.
    std::map<std::string, std::map<std::string, std::string>> unclosed;
    for (const char* travelTime : {"true", "false"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("closures ") + c.closures + ", travelTime " + travelTime);
            // All three are set for every case, since the object would otherwise keep those of the
            // case before.
            for (const auto& [name, value] :
                 std::map<std::string, std::string>{{"closures", c.closures},
                                                    {"travelTime", travelTime},
                                                    {"checkReference", "true"}})
                algorithm->parameters.at(name).setValue(value);
            // Only cases that do name closures are refused; those without go on to the ordinary
            // checks, so this algorithm too is compared before and after.
            if (GetParam() == "contractionHierarchies" && !c.closures.empty()) {
                try {
                    algorithm->run(0, 4);
                    ADD_FAILURE() << "answered with closures";
                } catch (const QueryRefused& refused) {
                    EXPECT_EQ(refused.status(), 422);
                    EXPECT_STREQ(refused.what(),
                                 "Contraction hierarchies: not supported with closures");
                }
                continue;
            }
            const auto results = algorithm->run(0, 4);
            auto parameters = parametersOf(results.front());
            // Also holds where there is no route: the algorithm and the reference then agree that
            // there is none.
            EXPECT_EQ(parameters.at("Exact"), "true");
            if (c.route.empty()) {
                EXPECT_TRUE(results.front().paths.empty());
                EXPECT_EQ(parameters.at("Reference"), "no route");
                continue;
            }
            ASSERT_EQ(results.front().paths.size(), 1u);
            EXPECT_EQ(results.front().paths.front().nodeIds, c.route);
            // Slowed arcs count in the route's figures.
            EXPECT_EQ(parameters.at("Travel time (s)"), parameters.at("Reference travel time (s)"));
            EXPECT_EQ(parameters.at("Length (m)"), parameters.at("Reference length (m)"));
            if (c.closures.empty()) {
                // The same answer, settled nodes and all, after closures.
                parameters.erase("Run time (ms)");
                // Without closures no partial customization is reported, not even right after a
                // query that had some.
                EXPECT_EQ(parameters.count("Partial customization (ms)"), 0u);
                // An empty entry means this is the first answer without closures in this metric:
                // it is stored, and the later one has to equal it in everything but the run time.
                if (unclosed[travelTime].empty())
                    unclosed[travelTime] = parameters;
                else
                    EXPECT_EQ(parameters, unclosed[travelTime]);
            }
        }
    }
}

// Runs each test of the suite once for every key, so an algorithm added to the catalogue is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(Catalogue, RouteAlgorithmTest, testing::ValuesIn(catalogueKeys()));

// Dijkstra that skips the first arc of every node: often not the shortest.
class CornerCuttingDijkstra : public Routing::Dijkstra {
public:
    using LabelSettingSearch::LabelSettingSearch;
    // The search itself is left as it is and just the path handed out is shortened: nodes 0 1 3 4
    // with three arcs become 0 1 3 with two.
    Routing::Path path(const Workspace& workspace) const {
        Routing::Path path = LabelSettingSearch::path(workspace);
        // The route claimed is one arc short of the target.
        if (path.arcs.size() > 1) {
            // An arc and a node go together, so the path keeps one node more than it has arcs. A
            // path of a single arc is left whole.
            path.arcs.pop_back();
            path.nodes.pop_back();
        }
        return path;
    }
};

// Makes sure the reference check can fail: were it to report "true" for any route, the tests above
// would prove nothing.
TEST(RoutePluginTest, AWrongAlgorithmIsShownInexact) {
    RoutePlugin<CornerCuttingDijkstra> wrong(roadNetwork(),
                                             {"Corner cutting", Vorla::red, Vorla::cyan});
    wrong.parameters.at("checkReference").setValue("true");
    const auto parameters = parametersOf(wrong.run(17, roadNetwork().numNodes() - 40).front());
    EXPECT_EQ(parameters.at("Exact"), "false");
    // The travel time reported is that of the shortened route, so it lacks the last arc's share.
    EXPECT_NE(parameters.at("Reference travel time (s)"), parameters.at("Travel time (s)"));
}

// The source-only form searches from the source whatever the target, and
// reports its search space without a route.
TEST(RoutePluginTest, SourceOnlyFormSearchesFromTheSource) {
    const Graph::RoadGraph& graph = roadNetwork();
    RoutePlugin<Routing::Dijkstra> toAll(graph, {"Dijkstra to all", Vorla::blue, Vorla::cyan},
                                         RouteForm::FromSource);
    // Lifts the display limit to the size of the network, so that the list can be compared with
    // all the nodes.
    toAll.setMaxShownSettledNodes(graph.numNodes());
    // The target 8 given to the second call must neither end the search nor produce a route: both
    // calls settle the whole network, starting with node 7.
    for (const auto& results : {toAll.runSourceOnly(7), toAll.run(7, 8)}) {
        const Result& result = results.front();
        EXPECT_TRUE(result.paths.empty());
        const auto parameters = parametersOf(result);
        EXPECT_EQ(parameters.count("No route"), 0u);
        EXPECT_EQ(parameters.at("Settled nodes"), std::to_string(graph.numNodes()));
        EXPECT_EQ(result.nodes.size(), graph.numNodes());
        EXPECT_EQ(result.nodes.front().nodeId, 7);
    }
    // With no target there is no route to miss, so a limit reached is reported as "Stopped" and
    // not as "No route".
    toAll.parameters.at("maxSettled").setValue("50");
    const auto parameters = parametersOf(toAll.runSourceOnly(7).front());
    EXPECT_EQ(parameters.at("Settled nodes"), "50");
    EXPECT_EQ(parameters.at("Stopped"), "The limit of 50 settled nodes was reached.");
}

// The second result marks the landmarks of the metric searched, numbered.
TEST(ALTAlgorithmTest, MarksTheLandmarksOfTheMetricSearched) {
    const Graph::RoadGraph& graph = roadNetwork();
    // The landmarks for travel time are passed first, then those for length.
    ALTAlgorithm alt(graph, ALTOnTheFly::landmarksOf(graph, Metric::TravelTime),
                     ALTOnTheFly::landmarksOf(graph, Metric::Length));
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        alt.parameters.at("travelTime").setValue(metric == Metric::TravelTime ? "true" : "false");
        const auto results = alt.run(5, 900);
        // The route comes first and the marked landmarks second.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(parametersOf(results[0]).at("Landmarks"), "16");
        const Result& marked = results[1];
        EXPECT_EQ(marked.info, "Landmarks");
        const Routing::Landmarks& landmarks = ALTOnTheFly::landmarksOf(graph, metric);
        ASSERT_EQ(marked.nodes.size(), 16u);
        // Marks keep the order of the landmarks, with labels counted from 1: landmark 0 is shown
        // as "L1".
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(marked.nodes[i].nodeId, static_cast<int>(landmarks.node(i)));
            EXPECT_EQ(marked.nodes[i].info, "L" + std::to_string(i + 1));
        }
    }
    // The two metrics choose landmarks of their own.
    EXPECT_FALSE(
        std::equal(ALTOnTheFly::landmarksOf(graph, Metric::TravelTime).arrays().nodes.begin(),
                   ALTOnTheFly::landmarksOf(graph, Metric::TravelTime).arrays().nodes.end(),
                   ALTOnTheFly::landmarksOf(graph, Metric::Length).arrays().nodes.begin()));
}

TEST(RouteResultTest, FixedPointTexts) {
    // The value is a whole number of the smallest unit, and the decimals say how many digits
    // follow the point. Short values are padded, so 5 with two decimals is "0.05"; with none there
    // is no point at all.
    const std::vector<std::tuple<std::uint64_t, int, std::string>> cases{
        {0, 2, "0.00"},     {5, 2, "0.05"}, {123456, 2, "1234.56"},         {123456, 3, "123.456"},
        {1000, 3, "1.000"}, {7, 0, "7"},    {4294967295u, 3, "4294967.295"}};
    for (const auto& [value, decimals, text] : cases)
        EXPECT_EQ(RouteResult::fixedPoint(value, decimals), text) << value << " " << decimals;
}

TEST(RouteResultTest, SamplesEvenlyInOrder) {
    std::vector<std::uint32_t> nodes;
    for (std::uint32_t i = 0; i < 10; ++i)
        nodes.push_back(100 + i);
    // Asking for as many nodes as there are, or more, gives the whole list unchanged.
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 20), nodes);
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 10), nodes);
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 5),
              (std::vector<std::uint32_t>{100, 102, 104, 106, 108}));
    // Three of ten takes positions 0, 3 and 6: the first node is kept, while the last may be left
    // out.
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 3), (std::vector<std::uint32_t>{100, 103, 106}));
    EXPECT_TRUE(RouteResult::sampleEvenly(nodes, 0).empty());
}

} // namespace
