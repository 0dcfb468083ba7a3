/*
 * Checks that queries over a customizable contraction hierarchy give the reference's answers, and
 * that the topology and the metrics beneath them keep their invariants. Two graphs, each built
 * once and shared, feed the tests: a large road network and a small random one. The hierarchy
 * tests take the topology and the metric for a graph from CCHOnTheFly and compare them entry by
 * entry with a separately built metric or with the graph itself. A partial customization works on
 * the metric in place, so it must end before that metric is compared with its earlier state.
 */
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHPartialCustomization.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"
#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"
#include "Routing/LocalQuery.h"
#include "tests/Routing/CCHOnTheFly.h"
#include "tests/Routing/ExactnessChecks.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Graph::Metric;
using Routing::QueryStatus;

// Built on the first call and kept until the program ends, so every caller gets a reference to the
// same object and may hold its address.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(10000, 2);
    return graph;
}

// Random arcs make a graph without small separators, whose hierarchy is
// nearly complete: kept small.
const Graph::RoadGraph& randomGraph() {
    static const Graph::RoadGraph graph = TestGraphs::randomGraph(600, 1800, 11);
    return graph;
}

const auto makeQuery = [](const Graph::RoadGraph& graph, Metric metric) {
    return CCHOnTheFly(graph, metric);
};

// A partial customization gives every hierarchy arc the weight that a full
// customization of the graph with the changes made finds (closed arcs left
// out, slowed ones reweighed), and goes without a trace: the metric is
// customized as before, entry for entry.
TEST(CustomizableContractionHierarchyTest, PartialCustomizationIsAFullOneOfTheChangedGraph) {
    for (const Graph::RoadGraph* graph : {&roadNetwork(), &randomGraph()}) {
        // Seeded anew for each graph but not for each round, so the slowed and the closed round of
        // one graph draw different arcs.
        std::mt19937 random(5);
        // Both bounds are inclusive, hence the last arc is numArcs() - 1.
        std::uniform_int_distribution<std::uint32_t> arc(0, graph->numArcs() - 1);
        for (const bool close : {false, true}) {
            std::string text;
            // An arc alone is closed, one with a factor is slowed. In the closing round even
            // entries lose their factor, so a list may start "17,204:3.5,9": i = 1 gives 2 + 1 % 5
            // = 3, then ".5". Factors run from 2.5 to 6.5.
            for (int i = 0; i < 40; ++i)
                text += (i == 0 ? "" : ",") + std::to_string(arc(random)) +
                        (close && i % 2 == 0 ? "" : ":" + std::to_string(2 + i % 5) + ".5");
            Routing::ArcChanges changes;
            std::string problem;
            ASSERT_TRUE(Routing::ArcChanges::parse(text, *graph, changes, problem)) << problem;
            std::vector<Graph::ArcList::Arc> arcs;
            for (std::uint32_t u = 0; u < graph->numNodes(); ++u)
                for (std::uint32_t a = graph->firstOut(u); a < graph->endOut(u); ++a) {
                    const auto& arrays = graph->arrays();
                    // The second argument picks the metric, 0 for travel time and 1 for length,
                    // and the third is the unchanged weight.
                    const Routing::Distance time = changes.weight(a, 0, arrays.travelTimeInMs[a]);
                    // The closed value is a marker and not a weight, so such an arc has to be left
                    // out of the list.
                    if (time != Routing::ArcChanges::closed)
                        arcs.push_back(
                            {u, graph->head(a), changes.weight(a, 1, arrays.lengthInCm[a]), time});
                }
            // Positions are handed over in their old order, so nodes keep their numbers and the
            // topology of the unchanged graph still fits.
            const Graph::RoadGraph changed = TestGraphs::graphFromArcs(
                std::vector<Geometry::Point>(graph->positions().begin(), graph->positions().end()),
                arcs);
            for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
                SCOPED_TRACE(std::string(close ? "closed" : "slowed") + " " +
                             Graph::metricName(metric) + " on " +
                             std::to_string(graph->numNodes()) + " nodes");
                const Routing::CCHMetric& customized = CCHOnTheFly::metricOf(*graph, metric);
                const std::uint32_t m = customized.topology().numArcs();
                // Six values for each hierarchy arc: the weights of the basic customization, the
                // final ones and the unpacking data, both directions each. A leftover in any of
                // them shows up in the comparison at the end.
                const auto snapshot = [&] {
                    std::vector<std::uint32_t> all;
                    for (std::uint32_t i = 0; i < m; ++i)
                        all.insert(all.end(), {customized.customizedWeights(true)[i],
                                               customized.customizedWeights(false)[i],
                                               customized.upWeight(i), customized.downWeight(i),
                                               customized.upUnpack(i), customized.downUnpack(i)});
                    return all;
                };
                const std::vector<std::uint32_t> before = snapshot();
                // Uses the same topology as the partial one, so index i means the same hierarchy
                // arc in both.
                const Routing::CCHMetric full(customized.topology(), changed, metric, 1);
                {
                    // The block bounds the lifetime: the changes hold while this object lives and
                    // are undone when it goes. The metric points to the changes meanwhile, so they
                    // are declared further out and outlive it.
                    const Routing::CCHPartialCustomization partial(customized, *graph, changes);
                    // Without a changed weight the comparison would prove nothing; with half the
                    // arcs or more recomputed, the customization would hardly be partial.
                    EXPECT_GT(partial.numChanged(), 0u);
                    EXPECT_LT(partial.numRecomputed(), m / 2);
                    EXPECT_EQ(customized.appliedChanges(), &changes);
                    // Counted and checked once, so a broken customization gives one failure and
                    // not one for each arc. An arc wrong in both directions counts once.
                    std::uint32_t wrong = 0;
                    for (std::uint32_t i = 0; i < m; ++i)
                        wrong += customized.customizedWeights(true)[i] !=
                                     full.customizedWeights(true)[i] ||
                                 customized.customizedWeights(false)[i] !=
                                     full.customizedWeights(false)[i];
                    EXPECT_EQ(wrong, 0u);
                }
                EXPECT_EQ(customized.appliedChanges(), nullptr);
                EXPECT_TRUE(snapshot() == before);
            }
        }
    }
}

// This test and the next two make the same check and differ only in the graph and the last
// argument.
TEST(CustomizableContractionHierarchyTest, AnswersAsTheReferenceWithIslandsAndParallelArcs) {
    ExactnessChecks::expectExact<CCHOnTheFly>(randomGraph(), makeQuery, 1000, 1);
}

TEST(CustomizableContractionHierarchyTest, AnswersAsTheReferenceOnARoadNetwork) {
    ExactnessChecks::expectExact<CCHOnTheFly>(roadNetwork(), makeQuery, 1000, 2);
}

TEST(CustomizableContractionHierarchyTest, AnswersAsTheReferenceOnMonaco) {
    ExactnessChecks::expectExact<CCHOnTheFly>(TestGraphs::monaco(), makeQuery, 1000, 3);
}

// The order is a permutation; eliminating it, each rank's higher neighbours
// are neighbours of its parent (the lowest of them), and the parent is
// higher: the topology is chordal and its elimination tree a forest.
TEST(CustomizableContractionHierarchyTest, TopologyIsChordalUnderAPermutation) {
    for (const Graph::RoadGraph* graph : {&roadNetwork(), &randomGraph()}) {
        const Routing::CCHTopology& topology = CCHOnTheFly::topologyOf(*graph);
        const auto& arrays = topology.arrays();
        // Sorted, a permutation of 0 to n - 1 has v at place v; a duplicate or a gap would shift
        // some entry.
        std::vector<std::uint32_t> sorted(arrays.nodeOfRank.begin(), arrays.nodeOfRank.end());
        std::sort(sorted.begin(), sorted.end());
        for (std::uint32_t v = 0; v < graph->numNodes(); ++v) {
            ASSERT_EQ(sorted[v], v);
            ASSERT_EQ(arrays.nodeOfRank[arrays.rankOfNode[v]], v);
        }
        for (std::uint32_t r = 0; r < topology.numNodes(); ++r) {
            const std::uint32_t parent = topology.parent(r);
            if (parent == Routing::CCHTopology::noParent) {
                // A root has no higher neighbour, so its range of upward arcs is empty.
                ASSERT_EQ(arrays.upFirst[r], arrays.upFirst[r + 1]);
                continue;
            }
            ASSERT_GT(parent, r);
            // Starts past the first upward arc, the one to the parent itself. If rank 3 has higher
            // neighbours 5, 8 and 9, its parent is 5, and arcs 5 to 8 and 5 to 9 must exist.
            // findArc gives no valid index for a missing arc.
            for (std::uint32_t a = arrays.upFirst[r] + 1; a < arrays.upFirst[r + 1]; ++a)
                ASSERT_LT(topology.findArc(parent, arrays.upHead[a]), topology.numArcs())
                    << r << ": " << parent << " and " << arrays.upHead[a];
        }
        // Every arc of the graph is an arc of the topology.
        for (std::uint32_t u = 0; u < graph->numNodes(); ++u)
            for (std::uint32_t a = graph->firstOut(u); a < graph->endOut(u); ++a) {
                const std::uint32_t ru = arrays.rankOfNode[u];
                const std::uint32_t rv = arrays.rankOfNode[graph->head(a)];
                // Ranks are unique, so equal ones mean a loop at a node, which needs no hierarchy
                // arc.
                if (ru != rv) {
                    // The topology keeps an arc at its lower rank whichever way the graph's arc
                    // points, hence min and max.
                    ASSERT_LT(topology.findArc(std::min(ru, rv), std::max(ru, rv)),
                              topology.numArcs());
                }
            }
    }
}

// One thread and many give the same weights; perfect customization leaves
// out a good part of the arc directions.
TEST(CustomizableContractionHierarchyTest, CustomizationOnManyThreadsIsTheSameAndPrunes) {
    const Routing::CCHTopology& topology = CCHOnTheFly::topologyOf(roadNetwork());
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const Routing::CCHMetric serial(topology, roadNetwork(), metric, 1);
        const Routing::CCHMetric& parallel = CCHOnTheFly::metricOf(roadNetwork(), metric);
        for (std::uint32_t arc = 0; arc < topology.numArcs(); ++arc) {
            ASSERT_EQ(serial.upWeight(arc), parallel.upWeight(arc)) << arc;
            ASSERT_EQ(serial.downWeight(arc), parallel.downWeight(arc)) << arc;
        }
        // Each arc has two directions, and fewer than nine tenths may stay: with 1000 arcs, fewer
        // than 1800. Multiplying before dividing keeps the integer bound from being rounded too
        // early.
        EXPECT_LT(serial.numKeptDirections(), 2u * topology.numArcs() * 9 / 10)
            << Graph::metricName(metric);
    }
}

// A node to itself; a limit of as many ancestors as the query visits
// changes nothing, one fewer gives no route.
TEST(CustomizableContractionHierarchyTest, FromANodeToItselfAndLimits) {
    Routing::LocalQuery<CCHOnTheFly> query(roadNetwork(), Metric::Length);
    // Has to be on before the runs whose settled nodes are read below.
    query.recordSettledNodes(true);
    ASSERT_EQ(query.run(77, 77), QueryStatus::Found);
    EXPECT_EQ(query.distance(), 0u);
    // The braces make a vector holding the one node 77, not one of 77 entries.
    EXPECT_EQ(query.path().nodes, std::vector<std::uint32_t>{77});
    std::mt19937 random(5);
    std::uniform_int_distribution<std::uint32_t> node(0, roadNetwork().numNodes() - 1);
    for (int pair = 0; pair < 50; ++pair) {
        const std::uint32_t source = node(random), target = node(random);
        ASSERT_EQ(query.run(source, target), QueryStatus::Found);
        // Copied now, as the next runs of the same query overwrite its results.
        const std::uint32_t needed = query.numSettled();
        const Routing::Distance distance = query.distance();
        ASSERT_EQ(query.settledNodes().size(), needed);
        // The limit is inclusive: if a pair needs 120 nodes, 120 still finds the route, while 119
        // stops after settling 119.
        ASSERT_EQ(query.run(source, target, needed), QueryStatus::Found);
        EXPECT_EQ(query.distance(), distance);
        ASSERT_EQ(query.run(source, target, needed - 1), QueryStatus::LimitReached);
        EXPECT_EQ(query.settledNodes().size(), needed - 1);
        // The two runs before found a route, so this also shows that none of it is left over.
        EXPECT_TRUE(query.path().empty());
    }
}

} // namespace
