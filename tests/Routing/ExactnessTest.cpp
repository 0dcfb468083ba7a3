// Every algorithm of the catalogue against the reference Dijkstra, through
// its plug-in: an algorithm added to the catalogue is checked here without
// a line of its own. Then what the searches promise beyond exactness.
#include "Algorithms/QueryRefused.h"
#include "Algorithms/Routing/RouteCatalogue.h"
#include "Routing/AStar.h"
#include "Routing/ArcChanges.h"
#include "Routing/Dijkstra.h"
#include "Routing/GreatCirclePotential.h"
#include "Routing/LocalQuery.h"
#include "Routing/PathReconstruction.h"
#include "Routing/ReferenceDijkstra.h"
#include "Routing/SearchRecord.h"
#include "Routing/SlotWorkspaces.h"
#include "tests/Routing/CatalogueOnTheFly.h"
#include "tests/Routing/ExactnessChecks.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ExactnessChecks::expectExactAnswers;
using Graph::Metric;
using Routing::QueryStatus;

// Islands, dead ends, loops and parallel arcs; some pairs have no route.
const Graph::RoadGraph& randomGraph() {
    static const Graph::RoadGraph graph = TestGraphs::randomGraph(2000, 6000, 7);
    return graph;
}

// A road-like network of 10,000 nodes: grid streets, arterials, motorways.
const Graph::RoadGraph& roadNetwork() {
    static const Graph::RoadGraph graph = TestGraphs::roadNetwork(10000, 2);
    return graph;
}

std::vector<RouteListing> catalogueOf(const Graph::RoadGraph& graph) {
    return catalogueOnTheFly(graph);
}

RouteResult::Request requestFor(Metric metric, std::uint32_t maxSettled = 0,
                                const Routing::ArcChanges& changes = {}) {
    RouteResult::Request request;
    request.metric = metric;
    request.maxSettled = maxSettled;
    request.searchSpace = true;
    request.changes = changes;
    return request;
}

// Asks `algorithm` through its plug-in, as the server does.
auto answersOf(RouteAlgorithm& algorithm, const Routing::ArcChanges& changes = {}) {
    return [&algorithm, &changes](Metric metric, std::uint32_t source, std::uint32_t target) {
        RouteResult::Answer answer =
            algorithm.answer(source, target, requestFor(metric, 0, changes));
        return ExactnessChecks::Answer{answer.status, std::move(answer.path)};
    };
}

// Closures where routes run: on the travel-time routes from two random
// sources to five random targets each, the middle arc closed (both ways, as a
// page closes a road) and the next one slowed, so that many of the pairs
// checked must go round or take longer.
Routing::ArcChanges closuresOnRoutes(const Graph::RoadGraph& graph, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::string text;
    const auto add = [&](std::uint32_t arc, const std::string& factor) {
        text += (text.empty() ? "" : ",") + std::to_string(arc) + factor;
    };
    for (int s = 0; s < 2; ++s) {
        const std::uint32_t source = node(random);
        const Routing::ReferenceTree tree =
            Routing::referenceTree(graph, Metric::TravelTime, source);
        for (int t = 0; t < 5; ++t) {
            const std::uint32_t target = node(random);
            if (target == source || tree.distance[target] == Routing::referenceUnreachable)
                continue;
            Routing::Path route;
            Routing::appendForwardTreePath(
                graph, source, target, [&](std::uint32_t at) { return tree.parentArc[at]; }, route);
            const std::size_t middle = route.arcs.size() / 2;
            add(route.arcs[middle], "");
            // The way back along the same road, if there is one.
            const std::uint32_t from = route.nodes[middle + 1], to = route.nodes[middle];
            for (std::uint32_t arc = graph.firstOut(from); arc < graph.endOut(from); ++arc)
                if (graph.head(arc) == to)
                    add(arc, "");
            if (middle > 0)
                add(route.arcs[middle - 1], ":4.5");
        }
    }
    Routing::ArcChanges changes;
    std::string problem;
    EXPECT_TRUE(Routing::ArcChanges::parse(text, graph, changes, problem)) << problem;
    EXPECT_GE(changes.size(), 5u);
    return changes;
}

TEST(CatalogueExactness, EveryAlgorithmAnswersAsTheReference) {
    struct Case {
        const char* name;
        const Graph::RoadGraph& graph;
        std::uint32_t seed;
    };
    for (const Case& c :
         {Case{"random graph", randomGraph(), 1}, Case{"road network", roadNetwork(), 2},
          Case{"Monaco", TestGraphs::monaco(), 3}}) {
        for (RouteListing& listing : catalogueOf(c.graph)) {
            SCOPED_TRACE(listing.key + " on the " + c.name);
            expectExactAnswers(c.graph, answersOf(*listing.algorithm), 1000, c.seed);
        }
    }
}

// The same under closures: every algorithm that takes them answers as the
// reference under the same closures; the others refuse them.
TEST(CatalogueExactness, EveryAlgorithmHonoursClosures) {
    struct Case {
        const char* name;
        const Graph::RoadGraph& graph;
        std::uint32_t seed;
    };
    // A random graph's hierarchy is nearly complete at the top, where
    // closures on its routes reach a tenth of the arcs: a smaller one.
    static const Graph::RoadGraph smallRandomGraph = TestGraphs::randomGraph(400, 1200, 8);
    for (const Case& c :
         {Case{"random graph", smallRandomGraph, 4}, Case{"road network", roadNetwork(), 5},
          Case{"Monaco", TestGraphs::monaco(), 6}}) {
        const Routing::ArcChanges changes = closuresOnRoutes(c.graph, c.seed);
        for (RouteListing& listing : catalogueOf(c.graph)) {
            SCOPED_TRACE(listing.key + " on the " + c.name);
            if (listing.key == "contractionHierarchies") {
                try {
                    listing.algorithm->answer(0, 1, requestFor(Metric::TravelTime, 0, changes));
                    ADD_FAILURE() << "answered with closures";
                } catch (const QueryRefused& refused) {
                    EXPECT_EQ(refused.status(), 422);
                    EXPECT_STREQ(refused.what(),
                                 "Contraction hierarchies: not supported with closures");
                }
                continue;
            }
            expectExactAnswers(c.graph, answersOf(*listing.algorithm, changes), 100, c.seed,
                               changes);
            // And as before without them.
            expectExactAnswers(c.graph, answersOf(*listing.algorithm), 100, c.seed);
        }
    }
}

TEST(CatalogueExactness, FromANodeToItself) {
    for (RouteListing& listing : catalogueOf(randomGraph())) {
        for (const std::uint32_t node : {0u, 1234u, 1999u}) {
            const auto answer =
                listing.algorithm->answer(node, node, requestFor(Metric::TravelTime));
            ASSERT_EQ(answer.status, QueryStatus::Found) << listing.key << " " << node;
            EXPECT_EQ(answer.path.nodes, std::vector<std::uint32_t>{node}) << listing.key;
            EXPECT_TRUE(answer.path.arcs.empty()) << listing.key;
        }
    }
}

// A limit of as many nodes as the search needs changes nothing; one fewer
// ends it without a route. The recorded settled nodes are as many as counted.
TEST(CatalogueExactness, LimitOnSettledNodes) {
    const Graph::RoadGraph& graph = randomGraph();
    for (RouteListing& listing : catalogueOf(graph)) {
        RouteAlgorithm& algorithm = *listing.algorithm;
        std::mt19937 random(3);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        std::uint32_t limited = 0;
        for (int pair = 0; pair < 200; ++pair) {
            const std::uint32_t source = node(random);
            const std::uint32_t target = node(random);
            const std::string name =
                listing.key + " from " + std::to_string(source) + " to " + std::to_string(target);
            const auto unlimited = algorithm.answer(source, target, requestFor(Metric::Length));
            const std::uint32_t needed = unlimited.settledCount;
            ASSERT_EQ(unlimited.settledNodes.size(), needed) << name;
            if (unlimited.status != QueryStatus::Found || needed < 2)
                continue;
            const std::vector<std::uint32_t> arcs = unlimited.path.arcs;
            const auto enough =
                algorithm.answer(source, target, requestFor(Metric::Length, needed));
            ASSERT_EQ(enough.status, QueryStatus::Found) << name;
            EXPECT_EQ(enough.path.arcs, arcs) << name;
            EXPECT_EQ(enough.settledCount, needed) << name;
            const auto tooFew =
                algorithm.answer(source, target, requestFor(Metric::Length, needed - 1));
            ASSERT_EQ(tooFew.status, QueryStatus::LimitReached) << name;
            EXPECT_EQ(tooFew.settledCount, needed - 1) << name;
            EXPECT_EQ(tooFew.settledNodes.size(), needed - 1) << name;
            EXPECT_TRUE(tooFew.path.empty()) << name;
            ++limited;
        }
        EXPECT_GT(limited, 100u) << listing.key;
    }
}

// A slot's workspace is shared with the children that use it, one after the
// other. A child killed halfway through a run leaves labels and queue
// entries behind; the next child of the slot must answer exactly all the same.
TEST(CatalogueExactness, ASlotServesTheNextRunAfterOneKilledHalfway) {
    const Graph::RoadGraph& graph = roadNetwork();
    for (RouteListing& listing : catalogueOf(graph)) {
        RouteAlgorithm& algorithm = *listing.algorithm;
        algorithm.prepareSlots(2);
        const auto inChild = [&](auto work) {
            const pid_t child = fork();
            if (child == 0)
                _exit(work());
            int status = 0;
            waitpid(child, &status, 0);
            return status;
        };
        // Stopped by its limit with much still queued, then killed.
        const int killed = inChild([&] {
            algorithm.useSlot(1);
            algorithm.answer(5, graph.numNodes() - 5, requestFor(Metric::TravelTime, 300));
            raise(SIGKILL);
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(killed)) << listing.key;
        const int exact = inChild([&] {
            algorithm.useSlot(1);
            for (std::uint32_t source = 3; source < graph.numNodes(); source += 1999) {
                const std::uint32_t target = graph.numNodes() - 1 - source / 2;
                const auto reference =
                    Routing::referenceDistances(graph, Metric::TravelTime, source)[target];
                const auto answer =
                    algorithm.answer(source, target, requestFor(Metric::TravelTime));
                std::uint64_t sum = 0;
                for (const std::uint32_t arc : answer.path.arcs)
                    sum += graph.arrays().travelTimeInMs[arc];
                if (answer.status != QueryStatus::Found || sum != reference)
                    return 1;
            }
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(exact)) << listing.key;
        EXPECT_EQ(WEXITSTATUS(exact), 0) << listing.key << " answered wrongly after the kill";
    }
}

// A forked run that allocates writes malloc's pages, which fork made
// copy-on-write: a run on a prepared slot allocates nothing, its path going
// into vectors reserved with the slot.
TEST(RoutePluginMemory, ARunOnAPreparedSlotAllocatesNothing) {
    if (mallinfo2().arena == 0)
        GTEST_SKIP() << "malloc keeps no counts here (a sanitizer's allocator)";
    const Graph::RoadGraph& graph = roadNetwork();
    std::vector<RouteListing> listings = catalogueOf(graph);
    std::size_t checked = 0;
    for (RouteListing& listing : listings) {
        const std::string& name = listing.key;
        RouteAlgorithm* plugin = listing.algorithm.get();
        ++checked;
        plugin->prepareSlots(1);
        plugin->useSlot(0);
        for (const bool searchSpace : {false, true}) {
            RouteResult::Request request = requestFor(Metric::TravelTime);
            request.searchSpace = searchSpace;
            const auto taken = [] {
                const struct mallinfo2 counts = mallinfo2();
                return counts.uordblks + counts.hblkhd;
            };
            const std::size_t before = taken();
            const RouteResult::Answer answer = plugin->answer(11, graph.numNodes() - 11, request);
            EXPECT_EQ(taken(), before) << name << (searchSpace ? ", search space" : "");
            ASSERT_EQ(answer.status, QueryStatus::Found) << name;
            EXPECT_GT(answer.path.arcs.size(), 10u) << name;
            EXPECT_EQ(answer.settledNodes.empty(), !searchSpace) << name;
            // The reserved vectors went with the answer; the next run in this
            // process allocates as before, a forked one is given them again.
            plugin->prepareSlots(1);
        }
    }
    EXPECT_EQ(checked, 6u);
}

// Dijkstra settles each node once, in order of its distance from the source.
TEST(DijkstraTest, SettlesInOrderOfDistance) {
    const Graph::RoadGraph& graph = randomGraph();
    Routing::LocalQuery<Routing::Dijkstra> query(graph, Metric::TravelTime);
    query.recordSettledNodes(true);
    for (const std::uint32_t source : {5u, 500u, 1500u}) {
        const auto reference = Routing::referenceDistances(graph, Metric::TravelTime, source);
        // An unreachable target: the search settles everything it reaches.
        std::uint32_t target = 0;
        while (target < graph.numNodes() && reference[target] != Routing::referenceUnreachable)
            ++target;
        ASSERT_LT(target, graph.numNodes()) << "every node is reachable from " << source;
        ASSERT_EQ(query.run(source, target), QueryStatus::Unreachable);
        const auto settled = query.settledNodes();
        std::size_t reachable = 0;
        for (const std::uint64_t distance : reference)
            reachable += distance != Routing::referenceUnreachable;
        ASSERT_EQ(settled.size(), reachable) << source;
        std::vector<bool> seen(graph.numNodes(), false);
        for (std::size_t i = 0; i < settled.size(); ++i) {
            ASSERT_FALSE(seen[settled[i]]) << settled[i] << " settled twice";
            seen[settled[i]] = true;
            if (i > 0) {
                ASSERT_LE(reference[settled[i - 1]], reference[settled[i]]) << "at " << i;
            }
        }
    }
}

// Without a target, Dijkstra settles exactly the nodes within the budget,
// each at its reference distance; a limit stops it early.
TEST(DijkstraTest, FromTheSourceToAllWithinABudget) {
    const Graph::RoadGraph& graph = roadNetwork();
    const Routing::Dijkstra dijkstra(graph, Metric::TravelTime);
    Routing::WorkspaceMemory memory;
    Routing::Dijkstra::Workspace workspace(graph, memory);
    const std::uint32_t source = 4321;
    const auto reference = Routing::referenceDistances(graph, Metric::TravelTime, source);
    for (const Routing::Distance budget : {Routing::Distance{0}, Routing::Distance{60000},
                                           Routing::Distance{600000}, Routing::infiniteDistance}) {
        ASSERT_EQ(dijkstra.runFromSource(workspace, source, 0, budget), QueryStatus::Found);
        std::uint32_t within = 0;
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            const bool inside = reference[node] <= budget;
            within += inside;
            ASSERT_EQ(dijkstra.distanceOf(workspace, node),
                      inside ? reference[node] : Routing::infiniteDistance)
                << "node " << node << ", budget " << budget;
        }
        EXPECT_EQ(workspace.numSettled(), within) << budget;
        EXPECT_EQ(workspace.target(), Routing::noTarget);
        EXPECT_TRUE(dijkstra.path(workspace).empty());
    }
    EXPECT_EQ(dijkstra.runFromSource(workspace, source, 100), QueryStatus::LimitReached);
    EXPECT_EQ(workspace.numSettled(), 100u);
}

// The bound of A* never exceeds the distance, and on a road network it is
// close enough to steer: A* settles fewer nodes than Dijkstra for the length.
TEST(AStarTest, BoundIsBelowTheDistanceAndSteers) {
    const Graph::RoadGraph& graph = roadNetwork();
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const Routing::GreatCirclePotential bound(graph, metric);
        double boundSum = 0;
        double distanceSum = 0;
        for (std::uint32_t source = 0; source < graph.numNodes(); source += 499) {
            const auto reference = Routing::referenceDistances(graph, metric, source);
            for (std::uint32_t target = 0; target < graph.numNodes(); ++target) {
                const Routing::Distance lowerBound =
                    bound(graph.position(source), graph.position(target));
                ASSERT_LE(lowerBound, reference[target])
                    << Graph::metricName(metric) << " from " << source << " to " << target;
                boundSum += lowerBound;
                distanceSum += reference[target];
            }
        }
        // Straight streets on a grid: the great circle is at least 60 % of the
        // length and, at motorway speed, a fair part of the travel time.
        EXPECT_GT(boundSum, (metric == Metric::Length ? 0.6 : 0.15) * distanceSum)
            << Graph::metricName(metric);
    }
    Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, Metric::Length);
    Routing::LocalQuery<Routing::AStar> aStar(graph, Metric::Length);
    std::mt19937 random(9);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::uint64_t dijkstraSettled = 0;
    std::uint64_t aStarSettled = 0;
    for (int pair = 0; pair < 100; ++pair) {
        const std::uint32_t source = node(random);
        const std::uint32_t target = node(random);
        dijkstra.run(source, target);
        aStar.run(source, target);
        dijkstraSettled += dijkstra.numSettled();
        aStarSettled += aStar.numSettled();
    }
    EXPECT_LT(aStarSettled * 2, dijkstraSettled);
}

} // namespace

namespace {

// Slots beyond the memory budget get private workspaces, and answer alike.
TEST(SlotWorkspacesTest, SlotsBeyondTheBudgetArePrivate) {
    const Graph::RoadGraph& graph = randomGraph();
    Routing::SlotWorkspaces<Routing::Dijkstra::Workspace> slots(graph);
    Routing::WorkspaceMemory probe;
    const Routing::Dijkstra::Workspace one(graph, probe);
    slots.prepare(4, 2 * probe.bytesTaken() + 1);
    EXPECT_EQ(slots.numSlots(), 2);
    const Routing::Dijkstra dijkstra(graph, Metric::Length);
    const auto reference = Routing::referenceDistances(graph, Metric::Length, 10);
    for (const int slot : {0, 1, 2, 3, -1}) {
        Routing::Dijkstra::Workspace& workspace = slots.forSlot(slot);
        // Slots 2 and 3 share the private one, as a child of either would.
        EXPECT_EQ(&workspace == &slots.forSlot(-1), slot >= 2 || slot == -1) << slot;
        dijkstra.runFromSource(workspace, 10);
        for (std::uint32_t node = 0; node < graph.numNodes(); node += 97)
            ASSERT_EQ(dijkstra.distanceOf(workspace, node),
                      reference[node] == Routing::referenceUnreachable ? Routing::infiniteDistance
                                                                       : reference[node])
                << "slot " << slot << ", node " << node;
    }
    slots.prepare(4, 0);
    EXPECT_EQ(slots.numSlots(), 0);
}

// Shared memory the process holds, from /proc/self/status.
long residentSharedKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssShmem:", 0) == 0)
            return std::stol(line.substr(9));
    return -1;
}

// Reserved slots are written only when populated, slot by slot, and a
// populate behind runs already made on the slot keeps what they wrote (a
// server populates while children run).
TEST(SlotWorkspacesTest, ReservedSlotsAreWrittenByPopulateKeepingTheirContent) {
    const Graph::RoadGraph& graph = roadNetwork();
    Routing::WorkspaceMemory probe;
    const Routing::Dijkstra::Workspace one(graph, probe);
    const long slotKiB = static_cast<long>(probe.bytesTaken() / 1024);
    ASSERT_GT(slotKiB, 256) << "too small a graph to see its pages";
    Routing::SlotWorkspaces<Routing::Dijkstra::Workspace> slots(graph);
    const long before = residentSharedKiB();
    ASSERT_GE(before, 0);
    slots.prepare(2, Routing::SlotWorkspaces<Routing::Dijkstra::Workspace>::budgetBytes(), false);
    ASSERT_EQ(slots.numSlots(), 2);
    EXPECT_LT(residentSharedKiB() - before, slotKiB / 4);

    const Routing::Dijkstra dijkstra(graph, Metric::TravelTime);
    const auto reference = Routing::referenceDistances(graph, Metric::TravelTime, 7);
    Routing::Dijkstra::Workspace& workspace = slots.forSlot(1);
    dijkstra.runFromSource(workspace, 7);
    slots.populate(1);
    const long afterPopulate = residentSharedKiB();
    EXPECT_LE(afterPopulate - before, slotKiB + 64);
    for (std::uint32_t node = 0; node < graph.numNodes(); node += 13)
        ASSERT_EQ(dijkstra.distanceOf(workspace, node),
                  reference[node] == Routing::referenceUnreachable ? Routing::infiniteDistance
                                                                   : reference[node])
            << "node " << node;
    slots.populate(0);
    EXPECT_GE(residentSharedKiB() - afterPopulate, slotKiB * 3 / 4);
}

} // namespace
