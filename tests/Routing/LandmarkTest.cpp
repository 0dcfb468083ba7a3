/*
 * Checks landmark lower bounds from selection through use in queries to storage, and the
 * one-to-all search beside them. Expected distances come from an independent reference search,
 * whose 64-bit results and own unreachable marker are translated before they are compared with the
 * stored 32-bit distances. Most tests repeat their checks for travel time and for length, on
 * shared graphs with fixed seeds. The storage tests need a strict order: write the graph file,
 * store the landmarks in it, open the file again, then load, because loading judges what is on
 * disk against the graph passed in.
 */
#include "DataStructures/Graph/GraphFile.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/LandmarkPotential.h"
#include "Routing/Landmarks/LandmarkSelection.h"
#include "Routing/Landmarks/LandmarkStorage.h"
#include "Routing/LocalQuery.h"
#include "Routing/OneToAllDijkstra.h"
#include "Routing/ReferenceDijkstra.h"
#include "tests/Routing/ALTOnTheFly.h"
#include "tests/Routing/TestGraphs.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Graph::Metric;
using Routing::Distance;
using Routing::infiniteDistance;

// Built on the first call and kept for the whole run, so several tests share one graph and may
// hold references to it.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(10000, 2);
    return graph;
}

// Islands and dead ends: landmarks that reach only part of the graph.
const Graph::RoadGraph& randomGraph() {
    static const Graph::RoadGraph graph = TestGraphs::randomGraph(2000, 6000, 7);
    return graph;
}

// The stored distances are those of the reference search, to and from each
// landmark, and the landmarks are distinct.
TEST(LandmarkSelectionTest, DistancesAreTheReferenceOnesBothWays) {
    const Graph::RoadGraph& graph = randomGraph();
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const Routing::Landmarks& landmarks = ALTOnTheFly::landmarksOf(graph, metric);
        ASSERT_EQ(landmarks.count(), 16u);
        // A set drops duplicates, so a node chosen twice would leave fewer than 16 elements here.
        EXPECT_EQ(std::set<std::uint32_t>(landmarks.arrays().nodes.begin(),
                                          landmarks.arrays().nodes.end())
                      .size(),
                  16u);
        // One forward search per landmark covers the distances from it to all nodes, so this
        // direction can be checked in full.
        for (std::uint32_t i = 0; i < landmarks.count(); ++i) {
            const auto from = Routing::referenceDistances(graph, metric, landmarks.node(i));
            for (std::uint32_t v = 0; v < graph.numNodes(); ++v) {
                // The marker is tested before the cast, since narrowing it to a Distance first
                // would lose the difference between unreachable and a real value.
                const Distance expected = from[v] == Routing::referenceUnreachable
                                              ? infiniteDistance
                                              : static_cast<Distance>(from[v]);
                // Distances are looked up by node first and landmark second: fromLandmarks(v)
                // holds one entry per landmark, and entry i belongs to landmarks.node(i).
                ASSERT_EQ(landmarks.fromLandmarks(v)[i], expected) << "landmark " << i << ", " << v;
                // To the landmark: the reference from v, looked up at the landmark.
                if (v % 97 == 0) {
                    // This direction costs a whole search per node checked, hence the sample: of
                    // 2000 nodes, v = 0, 97, ..., 1940 are 21 searches for each landmark and
                    // metric.
                    const auto fromV = Routing::referenceDistances(graph, metric, v);
                    const std::uint64_t to = fromV[landmarks.node(i)];
                    ASSERT_EQ(landmarks.toLandmarks(v)[i], to == Routing::referenceUnreachable
                                                               ? infiniteDistance
                                                               : static_cast<Distance>(to))
                        << "landmark " << i << ", " << v;
                }
            }
        }
    }
}

// More landmarks than nodes: every node becomes one, once.
TEST(LandmarkSelectionTest, TakesAtMostEveryNode) {
    // Five nodes against the 16 landmarks asked for below: the count has to be cut to 5, and the
    // set of five distinct nodes shows that none was used to fill up.
    const Graph::RoadGraph graph = TestGraphs::randomGraph(5, 12, 3);
    Routing::LandmarkOptions options;
    options.count = 16;
    std::ostringstream progress;
    options.progress = &progress;
    const Routing::Landmarks landmarks = Routing::selectLandmarks(graph, Metric::Length, options);
    ASSERT_EQ(landmarks.count(), 5u);
    EXPECT_EQ(
        std::set<std::uint32_t>(landmarks.arrays().nodes.begin(), landmarks.arrays().nodes.end())
            .size(),
        5u);
    // The progress line has to give the reduced total as well, 5 of 5 and not 5 of 16.
    EXPECT_NE(progress.str().find("Landmarks (length (cm)): 5 of 5 chosen"), std::string::npos)
        << progress.str();
}

// The bound never exceeds the distance, never falls by more than an arc's
// weight along the arc (feasible), is zero at the target, and steers: ALT
// settles far fewer nodes than bidirectional Dijkstra on the road network.
TEST(LandmarkPotentialTest, IsFeasibleAndSteers) {
    // Pointers, because a braced list cannot hold references and the graphs should not be copied.
    for (const Graph::RoadGraph* graph : {&roadNetwork(), &randomGraph()}) {
        for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
            const Routing::LandmarkPotential bound(ALTOnTheFly::landmarksOf(*graph, metric));
            const auto weights = graph->weights(metric);
            std::mt19937 random(4);
            std::uniform_int_distribution<std::uint32_t> node(0, graph->numNodes() - 1);
            // Run backward from the target, this search gives the distance from each node to the
            // target, which tells the arcs that matter from those that lead nowhere.
            Routing::OneToAllDijkstra toTarget(*graph, metric, Routing::SearchDirection::Backward);
            for (int i = 0; i < 5; ++i) {
                // Targets and sources come from the same generator in turn, so adding or moving a
                // draw changes all the pairs after it.
                const std::uint32_t target = node(random);
                ASSERT_EQ(bound(target, target), 0u);
                // Where the head cannot reach the target, the bound is free to
                // be anything: no path to the target passes there.
                toTarget.run(target);
                // Feasibility is a property of single arcs, so all arcs of the graph are visited
                // through the range firstOut(v) to endOut(v) of their tail.
                for (std::uint32_t v = 0; v < graph->numNodes(); ++v) {
                    for (std::uint32_t arc = graph->firstOut(v); arc < graph->endOut(v); ++arc) {
                        if (toTarget.distance(graph->head(arc)) == infiniteDistance)
                            continue;
                        // With an arc of weight 30 and a bound of 100 at its head, the bound at
                        // its tail may be at most 130. The sum is taken in 64 bits, since a 32-bit
                        // sum could wrap around and report a failure that is none.
                        ASSERT_LE(std::uint64_t{bound(v, target)},
                                  std::uint64_t{weights[arc]} + bound(graph->head(arc), target))
                            << v << " to " << target;
                    }
                }
                // The second property, checked from a random source: the bound to a node is at
                // most the true distance. Pairs without a path are skipped, as there is no
                // distance to compare with.
                const std::uint32_t source = node(random);
                const auto reference = Routing::referenceDistances(*graph, metric, source);
                for (std::uint32_t v = 0; v < graph->numNodes(); ++v) {
                    if (reference[v] != Routing::referenceUnreachable) {
                        ASSERT_LE(bound(source, v), reference[v]) << source << " to " << v;
                    }
                }
            }
        }
    }
    // From here on the effect on the search is measured, on the road network only. Both algorithms
    // run the same 100 pairs, so their totals can be compared directly.
    const Graph::RoadGraph& graph = roadNetwork();
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        Routing::LocalQuery<ALTOnTheFly> alt(graph, metric);
        Routing::LocalQuery<Routing::BidirectionalDijkstra> bidirectional(graph, metric);
        std::mt19937 random(9);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        // Totals over all pairs are compared, not single queries, so a pair on which the landmarks
        // help little does not fail the test.
        std::uint64_t altSettled = 0;
        std::uint64_t bidirectionalSettled = 0;
        for (int pair = 0; pair < 100; ++pair) {
            const std::uint32_t source = node(random);
            const std::uint32_t target = node(random);
            alt.run(source, target);
            bidirectional.run(source, target);
            altSettled += alt.numSettled();
            bidirectionalSettled += bidirectional.numSettled();
        }
        // The required factor is four: if bidirectional Dijkstra settles 400000 nodes in total,
        // ALT may settle at most 99999.
        EXPECT_LT(altSettled * 4, bidirectionalSettled) << Graph::metricName(metric);
    }
}

// Stored, the landmarks come back as they were; sections stored before stay;
// landmarks of another graph are refused with the reason.
TEST(LandmarkStorageTest, RoundTripKeepsOtherSectionsAndRefusesAnotherGraph) {
    const TemporaryFolder folder("orvane-landmarks");
    const std::string path = folder.file("graph.bin");
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(2000, 5);
    // Any content would do for this section. It only has to be in the file before the landmarks
    // are added, to show that storing them keeps it.
    const std::vector<std::uint32_t> other = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(Graph::writeGraphFile(
        path, graph, {Graph::GraphFileSection::of("ch.time.header", other)}, error))
        << error;

    // An optional that is assigned again below, so that the same variable first serves the file
    // without landmarks and then the one with them.
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    ASSERT_TRUE(file) << error;
    std::ostringstream log;
    // The file holds no landmarks yet, so this call has to select them and store them; the log
    // line checked next confirms the storing.
    const std::vector<Routing::Landmarks> selected =
        Routing::loadOrSelectLandmarks(graph, &*file, log);
    EXPECT_NE(log.str().find("Landmarks stored in " + path), std::string::npos) << log.str();

    // Opened again so that the checks below see the file as it is after storing, with the old
    // section and the new ones.
    file = Graph::GraphFile::open(path, error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->verify(error)) << error;
    ASSERT_NE(file->findSection("ch.time.header"), nullptr);
    std::ostringstream again;
    const std::vector<Routing::Landmarks> loaded =
        Routing::loadOrSelectLandmarks(graph, &*file, again);
    // The whole log is compared, not just a part: a second selection or another write would add
    // lines and fail here.
    EXPECT_EQ(again.str(), "Landmarks for travel time (ms) read from " + path +
                               ".\nLandmarks for length (cm) read from " + path + ".\n");
    // One set per metric, travel time at 0 and length at 1. Both calls have to return them in the
    // same order for the comparison by index to hold.
    for (std::size_t m = 0; m < 2; ++m) {
        const auto& a = selected[m].arrays();
        const auto& b = loaded[m].arrays();
        EXPECT_EQ(loaded[m].metric(), selected[m].metric());
        // The form of std::equal with both ends also fails when the lengths differ, so a truncated
        // array cannot pass as a matching prefix.
        EXPECT_TRUE(std::equal(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end()));
        EXPECT_TRUE(std::equal(a.fromLandmark.begin(), a.fromLandmark.end(), b.fromLandmark.begin(),
                               b.fromLandmark.end()));
        EXPECT_TRUE(std::equal(a.toLandmark.begin(), a.toLandmark.end(), b.toLandmark.begin(),
                               b.toLandmark.end()));
    }

    // The same counts, other weights: the fingerprint tells them apart.
    Graph::RoadGraphArrays changed;
    // The graph only hands out views of its arrays, so they are copied into vectors that the
    // changed graph can own.
    const auto& views = graph.arrays();
    changed.firstOut.assign(views.firstOut.begin(), views.firstOut.end());
    changed.head.assign(views.head.begin(), views.head.end());
    changed.lengthInCm.assign(views.lengthInCm.begin(), views.lengthInCm.end());
    changed.travelTimeInMs.assign(views.travelTimeInMs.begin(), views.travelTimeInMs.end());
    changed.reverseFirstOut.assign(views.reverseFirstOut.begin(), views.reverseFirstOut.end());
    changed.reverseTail.assign(views.reverseTail.begin(), views.reverseTail.end());
    changed.reverseArc.assign(views.reverseArc.begin(), views.reverseArc.end());
    // One millisecond on a single arc is the smallest change there is. The reverse arrays stay
    // valid, since they name tails and arc numbers but hold no weights.
    changed.travelTimeInMs[0] += 1;
    const Graph::RoadGraph other2(std::move(changed), graph.positions());
    Routing::Landmarks refused;
    EXPECT_EQ(Routing::loadLandmarks(*file, other2, Metric::TravelTime, refused, error),
              Routing::LandmarkLoad::Refused);
    EXPECT_NE(error.find(path + ": the landmarks for travel time (ms) (alt.time.header) were "
                                "computed for another graph"),
              std::string::npos)
        << error;
    // The length landmarks in the same file still load for the original graph, so the refusal
    // above came from the graph passed in and not from damage to the file.
    EXPECT_EQ(Routing::loadLandmarks(*file, graph, Metric::Length, refused, error),
              Routing::LandmarkLoad::Loaded);
}

// Stored arrays that a faulty writer got wrong, with right checksums: each
// is refused in one line that names the file and the section, before a
// query reads a landmark's node or sums a bound from its distances. The
// intact set, with the islands' unreached distances, is taken.
TEST(LandmarkStorageTest, RefusesArraysThatDoNotFitTheGraph) {
    const TemporaryFolder folder("orvane-landmarks");
    const std::string path = folder.file("graph.bin");
    // Streets two-way but for 3 to 4: nodes 4 to 7 reach no node before 4.
    std::vector<Geometry::Point> positions;
    // Eight nodes in a slightly bent line, with indices equal to the node numbers that the arcs
    // use.
    for (int i = 0; i < 8; ++i)
        positions.emplace_back(49.0 + 0.001 * i, 8.4 + 0.0007 * (i % 3));
    std::vector<Graph::ArcList::Arc> arcs;
    // Neighbours are joined in both directions except for the arc from 4 back to 3, which gives 7
    // + 6 = 13 arcs. The bound v + 1 < 8 keeps the head within the positions.
    for (std::uint32_t v = 0; v + 1 < 8; ++v) {
        arcs.push_back(TestGraphs::roadArc(positions, v, v + 1, 1.2, 10.0));
        if (v != 3)
            arcs.push_back(TestGraphs::roadArc(positions, v + 1, v, 1.2, 10.0));
    }
    const Graph::RoadGraph graph = TestGraphs::graphFromArcs(positions, std::move(arcs));
    Routing::LandmarkOptions options;
    options.count = 4;
    std::ostringstream progress;
    options.progress = &progress;
    const Routing::Landmarks selected =
        Routing::selectLandmarks(graph, Metric::TravelTime, options);
    ASSERT_EQ(selected.count(), 4u);
    // The parentheses matter: with braces, the vector would be deduced as one holding the two
    // iterators instead of the elements between them.
    const auto copy = [](auto view) { return std::vector(view.begin(), view.end()); };
    const Routing::LandmarkArrays intact{copy(selected.arrays().nodes),
                                         copy(selected.arrays().fromLandmark),
                                         copy(selected.arrays().toLandmark)};
    // Without an unreached distance in the set, the intact case would not show that the loader
    // accepts infinite entries, so the test insists on one first.
    ASSERT_NE(std::find(intact.toLandmark.begin(), intact.toLandmark.end(), infiniteDistance),
              intact.toLandmark.end());
    const std::uint32_t count = selected.count();
    const std::string n = std::to_string(graph.numNodes());
    // Landmark 2's own entry, and an entry of another node.
    const std::size_t own = std::size_t{intact.nodes[2]} * count + 2;
    // Landmark 1's entry at the node after landmark 2, wrapping from node 7 to 0. With node 5
    // again, that is 6 * 4 + 1 = 25, and the expected message gets the node back as 25 / 4 = 6.
    const std::size_t other = (std::size_t{intact.nodes[2]} + 1) % graph.numNodes() * count + 1;

    struct Case {
        const char* name;
        // Changes a copy of the intact arrays in place. Some of the lambdas refer to locals of
        // this test, so the cases must not outlive it.
        std::function<void(Routing::LandmarkArrays&)> damage;
        std::string
            expected; // after "<path>: the landmarks for travel time (ms) (alt.time.header) "
    };
    const std::vector<Case> cases = {
        {"intact", [](Routing::LandmarkArrays&) {}, ""},
        {"no landmarks",
         [](Routing::LandmarkArrays& a) {
             // All three arrays are emptied together, so their sizes still fit each other and the
             // missing landmarks are the only thing to report.
             a.nodes.clear();
             a.fromLandmark.clear();
             a.toLandmark.clear();
         },
         "have none (count 0)"},
        {"a node 0xFFFFFFF0", [](Routing::LandmarkArrays& a) { a.nodes[1] = 0xFFFFFFF0u; },
         "have node 4294967280 at 1 of alt.time.nodes, beyond the " + n + " nodes"},
        {"a node just beyond the graph",
         [&](Routing::LandmarkArrays& a) { a.nodes.back() = graph.numNodes(); },
         "have node " + n + " at " + std::to_string(count - 1) + " of alt.time.nodes, beyond the " +
             n + " nodes"},
        {"distances to the landmarks one short",
         [](Routing::LandmarkArrays& a) { a.toLandmark.pop_back(); },
         "have " + std::to_string(count * graph.numNodes() - 1) +
             " distances in alt.time.to, not " + std::to_string(count) + " for each of the " + n +
             " nodes"},
        {"a distance just beyond the path bound",
         [&](Routing::LandmarkArrays& a) { a.fromLandmark[other] = 0x80000000u; },
         "have distance 2147483648 at " + std::to_string(other) + " of alt.time.from (node " +
             std::to_string(other / count) +
             ", landmark 1), beyond the bound on shortest paths (2147483647)"},
        {"every distance 0xFFFFFFFE",
         [](Routing::LandmarkArrays& a) {
             // Every entry is out of range here, and the expected message names index 0: the
             // loader has to report the first one it meets, in a single line.
             std::fill(a.toLandmark.begin(), a.toLandmark.end(), 0xFFFFFFFEu);
         },
         "have distance 4294967294 at 0 of alt.time.to (node 0, landmark 0), beyond the bound on "
         "shortest paths (2147483647)"},
        {"a landmark not at its own node",
         [&](Routing::LandmarkArrays& a) { a.toLandmark[own] = 7; },
         "have distance 7 from landmark 2 to itself (node " + std::to_string(intact.nodes[2]) +
             ") in alt.time.to, not 0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each case, so damage from one does not carry over into the next.
        Routing::LandmarkArrays damaged = intact;
        test.damage(damaged);
        // The graph identity of the intact set is passed on unchanged, so a refusal has to come
        // from the arrays and not from a mismatch of graphs.
        const Routing::Landmarks stored(Metric::TravelTime, selected.graph(), std::move(damaged));
        std::string error;
        // The file is written anew without extra sections for each case, then the landmarks are
        // added. Storing has to succeed even for damaged arrays, as it is loading that is tested.
        ASSERT_TRUE(Graph::writeGraphFile(path, graph, {}, error)) << error;
        ASSERT_TRUE(Routing::storeLandmarks(path, graph, {&stored}, error)) << error;
        const std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
        ASSERT_TRUE(file) << error;
        Routing::Landmarks loaded;
        const Routing::LandmarkLoad load =
            Routing::loadLandmarks(*file, graph, Metric::TravelTime, loaded, error);
        // An empty expectation marks the one case that must load; it skips the checks for a
        // refusal below.
        if (test.expected.empty()) {
            EXPECT_EQ(load, Routing::LandmarkLoad::Loaded) << error;
            EXPECT_EQ(loaded.count(), count);
            continue;
        }
        EXPECT_EQ(load, Routing::LandmarkLoad::Refused);
        // Comparing the full text pins the path, the section and the position, and leaves no room
        // for a second line.
        EXPECT_EQ(error,
                  path + ": the landmarks for travel time (ms) (alt.time.header) " + test.expected);
    }
}

// The one-to-all search settles exactly the nodes within its budget, with
// the reference distances, in order, both ways.
TEST(OneToAllDijkstraTest, SettlesTheNodesWithinTheBudget) {
    const Graph::RoadGraph& graph = randomGraph();
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        Routing::OneToAllDijkstra forward(graph, metric);
        for (const std::uint32_t source : {3u, 777u}) {
            const auto reference = Routing::referenceDistances(graph, metric, source);
            // The source itself is at distance 0, so this list has at least one element and the
            // index of the middle one below is valid.
            std::vector<std::uint64_t> finite;
            for (const std::uint64_t d : reference)
                if (d != Routing::referenceUnreachable)
                    finite.push_back(d);
            std::sort(finite.begin(), finite.end());
            // Three budgets: zero, which leaves only nodes at distance 0, the middle reference
            // distance, and no limit. With five reachable nodes the middle is index 2, so at least
            // three of them lie within it.
            for (const Distance budget :
                 {Distance{0}, static_cast<Distance>(finite[finite.size() / 2]),
                  infiniteDistance}) {
                // The same object is run for all sources and budgets, so distances left over from
                // an earlier run would show up as errors below.
                forward.run(source, budget);
                std::uint32_t within = 0;
                for (std::uint32_t v = 0; v < graph.numNodes(); ++v) {
                    // The budget is inclusive. Unreachable nodes count as outside even with an
                    // infinite budget, which relies on the reference marker being larger than
                    // infiniteDistance.
                    const bool inside = reference[v] <= budget;
                    within += inside;
                    ASSERT_EQ(forward.distance(v), inside ? reference[v] : infiniteDistance)
                        << source << " to " << v << " within " << budget;
                }
                ASSERT_EQ(forward.numSettled(), within);
                // Settled nodes must come in order of distance, where equal neighbours are
                // allowed. Starting at 1 keeps i - 1 valid and does nothing for a single node.
                for (std::size_t i = 1; i < forward.settledNodes().size(); ++i)
                    ASSERT_LE(forward.distance(forward.settledNodes()[i - 1]),
                              forward.distance(forward.settledNodes()[i]));
            }
        }
        // Backwards: the distance from each node to the source.
        Routing::OneToAllDijkstra backward(graph, metric, Routing::SearchDirection::Backward);
        const std::uint32_t target = 1000;
        backward.run(target);
        for (std::uint32_t v = 0; v < graph.numNodes(); v += 37) {
            // Checking a backward distance takes a forward reference search from v, so only every
            // 37th node is taken: 55 searches per metric.
            const std::uint64_t d = Routing::referenceDistances(graph, metric, v)[target];
            ASSERT_EQ(backward.distance(v),
                      d == Routing::referenceUnreachable ? infiniteDistance : d)
                << v;
        }
    }
}

} // namespace
