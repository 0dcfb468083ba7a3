#include "Algorithms/Routing/ALTAlgorithm.h"
#include "Algorithms/Routing/AStarAlgorithm.h"
#include "Algorithms/Routing/BidirectionalDijkstraAlgorithm.h"
#include "Algorithms/Routing/ContractionHierarchiesAlgorithm.h"
#include "Algorithms/Routing/DijkstraAlgorithm.h"
#include "Algorithms/Routing/RouteResult.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/ALTOnTheFly.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Graph::Metric;

const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(2500, 5);
    return graph;
}

std::map<std::string, std::string> parametersOf(const Result& result) {
    return std::map<std::string, std::string>(result.parameters.begin(), result.parameters.end());
}

std::unique_ptr<RouteAlgorithm> make(const std::string& name, const Graph::RoadGraph& graph) {
    if (name == "contractionHierarchies")
        return std::make_unique<ContractionHierarchiesAlgorithm>(
            graph, ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::TravelTime),
            ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::Length));
    if (name == "alt")
        return std::make_unique<ALTAlgorithm>(graph,
                                              ALTOnTheFly::landmarksOf(graph, Metric::TravelTime),
                                              ALTOnTheFly::landmarksOf(graph, Metric::Length));
    if (name == "dijkstra")
        return std::make_unique<DijkstraAlgorithm>(graph);
    if (name == "astar")
        return std::make_unique<AStarAlgorithm>(graph);
    return std::make_unique<BidirectionalDijkstraAlgorithm>(graph);
}

class RouteAlgorithmTest : public testing::TestWithParam<std::string> {
protected:
    std::vector<Result> run(std::uint32_t source, std::uint32_t target,
                            const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values)
            algorithm->parameters.at(name).setValue(value);
        return algorithm->run(static_cast<int>(source), static_cast<int>(target));
    }

    std::unique_ptr<RouteAlgorithm> algorithm = make(GetParam(), roadNetwork());
};

TEST_P(RouteAlgorithmTest, ListsItsThreeParameters) {
    const auto& parameters = algorithm->parameters;
    ASSERT_EQ(parameters.size(), 3u);
    const std::vector<std::vector<std::string>> expected{{"travelTime", "bool", "true"},
                                                         {"searchSpace", "bool", "true"},
                                                         {"maxSettled", "int", "0"}};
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
        ASSERT_EQ(results.size(), GetParam() == "alt" ? 2u : 1u);
        const Result& result = results.front();
        const auto parameters = parametersOf(result);
        EXPECT_EQ(parameters.count("No route"), 0u);

        ASSERT_EQ(result.paths.size(), 1u);
        const std::vector<NodeId>& nodes = result.paths.front().nodeIds;
        ASSERT_GE(nodes.size(), 2u);
        EXPECT_EQ(nodes.front(), static_cast<int>(source));
        EXPECT_EQ(nodes.back(), static_cast<int>(target));
        EXPECT_EQ(result.paths.front().color, result.color);
        std::uint64_t lengthInCm = 0;
        std::uint64_t travelTimeInMs = 0;
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            // The cheapest arc between the two nodes in the metric searched.
            std::uint32_t best = graph.numArcs();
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
        EXPECT_EQ(parameters.at("Length (m)"), RouteResult::fixedPoint(lengthInCm, 2));
        EXPECT_EQ(parameters.at("Travel time (s)"), RouteResult::fixedPoint(travelTimeInMs, 3));
        EXPECT_NE(parameters.at("Run time (ms)").find('.'), std::string::npos);

        const std::string settled = parameters.at("Settled nodes");
        EXPECT_EQ(parameters.at("Shown settled nodes"), settled);
        EXPECT_EQ(std::to_string(result.nodes.size()), settled);
        EXPECT_GT(result.nodes.size(), nodes.size() / 2);
        for (const Result::Node& node : result.nodes)
            EXPECT_NE(node.color, result.color);
    }
}

TEST_P(RouteAlgorithmTest, ShowsAnEvenSampleOfALargeSearchSpace) {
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
    EXPECT_EQ(parameters.count("Shown settled nodes"), 0u);
    EXPECT_GT(std::stoi(parameters.at("Settled nodes")), 1);
    EXPECT_EQ(results.front().paths.size(), 1u);
}

TEST_P(RouteAlgorithmTest, ALimitReachedGivesNoRoute) {
    const auto results = run(3, roadNetwork().numNodes() - 3, {{"maxSettled", "25"}});
    const Result& result = results.front();
    const auto parameters = parametersOf(result);
    EXPECT_TRUE(result.paths.empty());
    EXPECT_EQ(parameters.at("No route"),
              "The limit of 25 settled nodes was reached before the shortest path was known.");
    EXPECT_EQ(parameters.at("Settled nodes"), "25");
    EXPECT_EQ(result.nodes.size(), 25u);
    EXPECT_EQ(parameters.count("Length (m)"), 0u);
    EXPECT_EQ(parameters.count("Travel time (s)"), 0u);
}

TEST_P(RouteAlgorithmTest, AnUnreachableTargetGivesNoRoute) {
    // Two nodes joined one way only.
    const std::vector<Geometry::Point> positions{{49.0, 8.4}, {49.001, 8.4}};
    const Graph::RoadGraph graph =
        TestGraphs::graphFromArcs(positions, {TestGraphs::roadArc(positions, 0, 1, 1.0, 10.0)});
    auto oneWay = make(GetParam(), graph);
    const auto forward = oneWay->run(0, 1);
    EXPECT_EQ(forward.front().paths.at(0).nodeIds, (std::vector<NodeId>{0, 1}));
    const auto backward = oneWay->run(1, 0);
    EXPECT_TRUE(backward.front().paths.empty());
    EXPECT_EQ(parametersOf(backward.front()).at("No route"),
              "The target cannot be reached from the source.");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, RouteAlgorithmTest,
                         testing::Values("dijkstra", "astar", "bidirectionalDijkstra",
                                         "contractionHierarchies", "alt"));

// The second result marks the landmarks of the metric searched, numbered.
TEST(ALTAlgorithmTest, MarksTheLandmarksOfTheMetricSearched) {
    const Graph::RoadGraph& graph = roadNetwork();
    ALTAlgorithm alt(graph, ALTOnTheFly::landmarksOf(graph, Metric::TravelTime),
                     ALTOnTheFly::landmarksOf(graph, Metric::Length));
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        alt.parameters.at("travelTime").setValue(metric == Metric::TravelTime ? "true" : "false");
        const auto results = alt.run(5, 900);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(parametersOf(results[0]).at("Landmarks"), "16");
        const Result& marked = results[1];
        EXPECT_EQ(marked.info, "Landmarks");
        const Routing::Landmarks& landmarks = ALTOnTheFly::landmarksOf(graph, metric);
        ASSERT_EQ(marked.nodes.size(), 16u);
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
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 20), nodes);
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 10), nodes);
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 5),
              (std::vector<std::uint32_t>{100, 102, 104, 106, 108}));
    EXPECT_EQ(RouteResult::sampleEvenly(nodes, 3), (std::vector<std::uint32_t>{100, 103, 106}));
    EXPECT_TRUE(RouteResult::sampleEvenly(nodes, 0).empty());
}

} // namespace
