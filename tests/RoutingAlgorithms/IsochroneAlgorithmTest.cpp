/*
 * Runs isochrone queries on one generated road network and compares them with a plain reference
 * search. The expected nodes and bands are worked out from the reference distances, so PHAST and
 * Dijkstra are each held to an independent answer as well as to one another. The fixture's helper
 * puts the parameters back to their defaults before each query, so a test names just what it
 * changes. The later tests cover closures, captions and colours, sampling, reused memory slots and
 * refused input.
 */
#include "Algorithms/Routing/IsochroneAlgorithm.h"
#include "Algorithms/QueryRefused.h"
#include "Routing/ArcChanges.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Graph::Metric;

// Built on the first call and kept until the program ends, so the tests, the reference searches
// and the hierarchies all number nodes and arcs alike.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(2500, 5);
    return graph;
}

class IsochroneAlgorithmTest : public testing::Test {
protected:
    // The algorithm object keeps its parameter values between queries, so all are reset before the
    // given ones are applied. Without this, a budget or mode from an earlier run in the same test
    // would leak into the next. A misspelt name makes at() throw and fails the test.
    Result run(const std::map<std::string, std::string>& values, std::uint32_t source = 17) {
        for (auto& [name, parameter] : isochrone.parameters)
            parameter.setValue(parameter.defaultValue);
        for (const auto& [name, value] : values)
            isochrone.parameters.at(name).setValue(value);
        const auto results = isochrone.runSourceOnly(source);
        EXPECT_EQ(results.size(), 1u);
        return results.front();
    }

    // A map gives lookup by name and lets two results be compared whatever order their entries
    // were listed in.
    static std::map<std::string, std::string> parametersOf(const Result& result) {
        return {result.parameters.begin(), result.parameters.end()};
    }

    // The travel time hierarchy comes before the length one. googletest builds a new fixture for
    // each test, so a changed node limit or prepared slots do not reach the next test.
    IsochroneAlgorithm isochrone{
        roadNetwork(), ContractionHierarchyOnTheFly::hierarchyOf(roadNetwork(), Metric::TravelTime),
        ContractionHierarchyOnTheFly::hierarchyOf(roadNetwork(), Metric::Length)};
};

// PHAST and Dijkstra answer the same nodes in the same bands, and those are
// the nodes the reference search puts within the budget, each in the band
// of its distance.
TEST_F(IsochroneAlgorithmTest, BothModesReachTheReferenceNodesInTheirBands) {
    const Graph::RoadGraph& graph = roadNetwork();
    struct Case {
        Metric metric;
        std::string budget;
        std::uint64_t budgetUnits;
        std::string firstCaption;
    };
    // The units are those of the arc weights: 1.5 minutes are 90000 ms and 2 km are 200000 cm.
    // With the default of five bands the first ends at a fifth of the budget, 0.3 min or 0.4 km.
    for (const Case& c : {Case{Metric::TravelTime, "1.5", 90000, "0 to 0.3 min"},
                          Case{Metric::Length, "2", 200000, "0 to 0.4 km"}}) {
        const std::string travelTime = c.metric == Metric::TravelTime ? "true" : "false";
        const Result phast = run({{"travelTime", travelTime}, {"budget", c.budget}});
        const Result dijkstra =
            run({{"travelTime", travelTime}, {"budget", c.budget}, {"phast", "false"}});
        const auto reference = Routing::referenceDistances(graph, c.metric, 17);
        // Ordered by band and then by node id, the order the results must have. With a budget of
        // 90000, a distance of 17999 falls in band 0 and 18000 in band 1. A distance of exactly
        // 90000 would give 5, so it is held to 4, the last band. The budget is tested first, so
        // the multiplication sees just distances within it.
        std::vector<int> expected;
        for (int band = 0; band < 5; ++band)
            for (std::uint32_t v = 0; v < graph.numNodes(); ++v)
                if (reference[v] <= c.budgetUnits &&
                    std::min<std::uint64_t>(4, reference[v] * 5 / c.budgetUnits) ==
                        static_cast<std::uint64_t>(band))
                    expected.push_back(static_cast<int>(v));
        // The budget has to cut the network somewhere in the middle: if it reached next to nothing
        // or everything, a wrong cut could go unnoticed.
        ASSERT_GT(expected.size(), 50u);
        ASSERT_LT(expected.size(), graph.numNodes());
        for (const Result* result : {&phast, &dijkstra}) {
            const auto parameters = parametersOf(*result);
            ASSERT_EQ(result->nodes.size(), expected.size()) << parameters.at("Mode");
            // Counts the nodes under each caption, which a node carries in its info, to compare
            // with the figure reported for the band.
            std::map<std::string, std::uint32_t> groups;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(result->nodes[i].nodeId, expected[i]) << i;
                ++groups[result->nodes[i].info];
            }
            EXPECT_EQ(parameters.at("Reached nodes"), std::to_string(expected.size()));
            EXPECT_EQ(parameters.at("Band 1 (" + c.firstCaption + ")"),
                      std::to_string(groups[c.firstCaption]));
            EXPECT_EQ(groups.size(), 5u);
        }
        // Both lists were matched to the expected ids above, so equal positions mean the same node
        // and only caption and colour are left to compare.
        for (std::size_t i = 0; i < phast.nodes.size(); ++i) {
            ASSERT_EQ(phast.nodes[i].info, dijkstra.nodes[i].info) << i;
            ASSERT_EQ(phast.nodes[i].color, dijkstra.nodes[i].color) << i;
        }
        auto phastParameters = parametersOf(phast);
        auto dijkstraParameters = parametersOf(dijkstra);
        EXPECT_EQ(phastParameters.at("Mode"), "PHAST");
        // Dijkstra stops at the budget, so it settles the reached nodes and no others.
        EXPECT_EQ(dijkstraParameters.at("Settled nodes"), std::to_string(expected.size()));
        // These entries depend on the mode or on the clock. Erasing a name that one side lacks
        // does nothing, and everything left has to agree.
        for (const char* own : {"Mode", "Run time (ms)", "Upward settled nodes", "Settled nodes"}) {
            phastParameters.erase(own);
            dijkstraParameters.erase(own);
        }
        EXPECT_EQ(phastParameters, dijkstraParameters);
    }
}

// Under closures Dijkstra reaches the nodes the reference reaches under the
// same closures (fewer than without them); PHAST refuses them, and closures that
// do not read are refused whatever the mode.
TEST_F(IsochroneAlgorithmTest, DijkstraHonoursClosuresAndPHASTRefusesThem) {
    const Graph::RoadGraph& graph = roadNetwork();
    // The first arc out of the source closed, those out of the second's
    // head slowed.
    ASSERT_GE(graph.endOut(17) - graph.firstOut(17), 2u);
    // Items are separated by commas: a bare arc id closes the arc, and an id with ":3" slows it by
    // that factor. With 40 as the closed arc and 90 and 91 as the slowed ones the text would be
    // "40,90:3,91:3".
    std::string closures = std::to_string(graph.firstOut(17));
    const std::uint32_t next = graph.head(graph.firstOut(17) + 1);
    for (std::uint32_t arc = graph.firstOut(next); arc < graph.endOut(next); ++arc)
        closures += "," + std::to_string(arc) + ":3";
    // The reference search takes parsed changes, the algorithm takes the text; both come from the
    // same string.
    Routing::ArcChanges changes;
    std::string problem;
    ASSERT_TRUE(Routing::ArcChanges::parse(closures, graph, changes, problem)) << problem;
    const auto reference = Routing::referenceDistances(graph, Metric::TravelTime, 17, changes);
    const auto open = Routing::referenceDistances(graph, Metric::TravelTime, 17);
    std::size_t within = 0, withinOpen = 0;
    for (std::uint32_t v = 0; v < graph.numNodes(); ++v) {
        // Adding a comparison adds one for each node within 90000 ms, the 1.5 minutes asked for
        // below.
        within += reference[v] <= 90000;
        withinOpen += open[v] <= 90000;
    }
    // If the closures cost no node, an algorithm that ignored them would pass as well.
    ASSERT_LT(within, withinOpen);
    // PHAST is the default mode and refuses closures, so it has to be switched off here.
    const Result closed = run({{"budget", "1.5"}, {"phast", "false"}, {"closures", closures}});
    const auto parameters = parametersOf(closed);
    EXPECT_EQ(parameters.at("Reached nodes"), std::to_string(within));
    ASSERT_EQ(closed.nodes.size(), within);
    for (const Result::Node& node : closed.nodes)
        EXPECT_LE(reference[node.nodeId], 90000u) << node.nodeId;
    // The next query without closures reaches what it did.
    EXPECT_EQ(parametersOf(run({{"budget", "1.5"}, {"phast", "false"}})).at("Reached nodes"),
              std::to_string(withinOpen));

    // The first query leaves PHAST on and is refused with 422 although its closures are well
    // formed. The second turns PHAST off, so the 400 can come from the text alone; items are
    // counted from 1, which makes "x" item 2.
    const std::vector<std::tuple<std::map<std::string, std::string>, int, std::string>> refused{
        {{{"closures", closures}}, 422, "PHAST: not supported with closures"},
        {{{"closures", "1,x"}, {"phast", "false"}},
         400,
         "closures: item 2, \"x\", does not start with an arc id (a whole number from 0 to " +
             std::to_string(graph.numArcs() - 1) + ")"},
    };
    for (const auto& [values, status, message] : refused) {
        // The failure after the call is reached only if the query was answered instead of refused.
        try {
            run(values);
            ADD_FAILURE() << message;
        } catch (const QueryRefused& refusal) {
            EXPECT_EQ(refusal.status(), status);
            EXPECT_EQ(refusal.what(), message);
        }
    }
}

TEST_F(IsochroneAlgorithmTest, BandsHaveTheirOwnCaptionsAndColours) {
    // Three minutes in three bands gives bands one minute wide.
    const Result result = run({{"budget", "3"}, {"bands", "3"}});
    const auto parameters = parametersOf(result);
    std::map<std::string, std::string> colorOf;
    std::map<std::string, std::uint32_t> countOf;
    for (const Result::Node& node : result.nodes) {
        colorOf[node.info] = node.color;
        ++countOf[node.info];
    }
    const std::vector<std::pair<std::string, std::string>> bands = {
        {"0 to 1 min", "009682"}, {"1 to 2 min", "DF9B1B"}, {"2 to 3 min", "A22223"}};
    ASSERT_EQ(colorOf.size(), bands.size());
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const auto& [caption, color] = bands[band];
        EXPECT_EQ(colorOf[caption], color) << caption;
        EXPECT_EQ(parameters.at("Band " + std::to_string(band + 1) + " (" + caption + ")"),
                  std::to_string(countOf[caption]));
    }
    // A target changes nothing.
    const auto withTarget = isochrone.run(17, 900);
    // This query went past the fixture's helper, so the budget of 3 and the 3 bands were still set
    // and the node counts can be compared.
    ASSERT_EQ(withTarget.size(), 1u);
    EXPECT_EQ(withTarget.front().nodes.size(), result.nodes.size());
}

TEST_F(IsochroneAlgorithmTest, ShowsAnEvenSampleOfManyReachedNodes) {
    isochrone.setMaxShownNodes(10);
    // A budget of 1000 minutes reaches the whole network, far more than the 10 nodes to be shown,
    // and makes each of the five bands 200 minutes wide.
    const Result result = run({{"budget", "1000"}});
    const auto parameters = parametersOf(result);
    EXPECT_EQ(parameters.at("Reached nodes"), std::to_string(roadNetwork().numNodes()));
    EXPECT_EQ(parameters.at("Shown nodes"), "10");
    ASSERT_EQ(result.nodes.size(), 10u);
    // The source is the first node of the first band.
    EXPECT_EQ(result.nodes.front().info, "0 to 200 min");
}

// On prepared slots both modes answer what Dijkstra answers on fresh
// private memory, also where the slot's last run (another source, the other
// metric, the other mode) left its state behind.
TEST_F(IsochroneAlgorithmTest, AnswersAlikeOnEverySlot) {
    const std::map<std::string, std::string> asked = {{"budget", "2"}, {"phast", "false"}};
    // Taken before any slot is prepared, as the answer that every later run has to repeat.
    const Result expected = run(asked);
    ASSERT_GT(expected.nodes.size(), 50u);
    ASSERT_LT(expected.nodes.size(), roadNetwork().numNodes());
    isochrone.prepareSlots(2);
    // Slot 0 comes round again after slot 1 was used, and -1 goes back to the private memory.
    for (const int slot : {0, 1, 0, -1}) {
        isochrone.useSlot(slot);
        for (const char* phast : {"true", "false", "true"}) {
            // Leaves another source, metric and budget behind in the same memory, with the result
            // ignored, so that stale distances would show in the checked run that follows.
            run({{"budget", "4"}, {"phast", phast}, {"travelTime", "false"}}, 900);
            const Result onSlot = run({{"budget", "2"}, {"phast", phast}});
            const std::string name = std::string(phast) + " in slot " + std::to_string(slot);
            ASSERT_EQ(onSlot.nodes.size(), expected.nodes.size()) << name;
            for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
                ASSERT_EQ(onSlot.nodes[i].nodeId, expected.nodes[i].nodeId) << name << ", " << i;
                ASSERT_EQ(onSlot.nodes[i].info, expected.nodes[i].info) << name << ", " << i;
            }
            EXPECT_EQ(parametersOf(onSlot).at("Reached nodes"),
                      parametersOf(expected).at("Reached nodes"))
                << name;
        }
    }
    isochrone.useSlot(-1);
}

TEST_F(IsochroneAlgorithmTest, RefusesABadBudgetOrBandCount) {
    // A bad budget or band count does not throw: the result has no nodes and gives the reason
    // under "No isochrone". The unit named follows the metric, and 0 and 21 lie just outside the
    // allowed 1 to 20.
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"budget", "0"}}, "The budget must be a positive number of minutes, not '0'."},
        {{{"budget", "ten"}, {"travelTime", "false"}},
         "The budget must be a positive number of kilometres, not 'ten'."},
        {{{"budget", "-3"}}, "The budget must be a positive number of minutes, not '-3'."},
        {{{"bands", "0"}}, "The number of bands must be from 1 to 20, not '0'."},
        {{{"bands", "21"}}, "The number of bands must be from 1 to 20, not '21'."},
    };
    for (const auto& [values, reason] : cases) {
        const Result result = run(values);
        EXPECT_TRUE(result.nodes.empty()) << reason;
        EXPECT_EQ(parametersOf(result).at("No isochrone"), reason);
    }
}

} // namespace
