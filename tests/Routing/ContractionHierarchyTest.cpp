/*
 * Tests contraction hierarchies from the build through the file to the query. The first tests
 * build them under different options and compare their answers with a reference, and most of these
 * also pass the arrays to contractionHierarchyProblem. The tests on the StoredHierarchyTest
 * fixture write hierarchies into graph files of a temporary folder, load them again and compare
 * the answers before and after. Others store arrays damaged on purpose, and loading must refuse
 * them with a message that names the problem. Hierarchies from ContractionHierarchyOnTheFly are
 * kept for the program's life and must not be changed, so tests damage copies.
 */
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyCheck.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/Dijkstra.h"
#include "Routing/LocalQuery.h"
#include "tests/Routing/ContractionHierarchyOnTheFly.h"
#include "tests/Routing/ExactnessChecks.h"
#include "tests/Routing/TestGraphs.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Graph::Metric;
using Routing::ContractionHierarchy;
using Routing::ContractionHierarchyQuery;
using Routing::HierarchyLoad;

TEST(ContractionHierarchyTest, AnswersAsTheReferenceOnMonaco) {
    Import::LoadedRoadGraph monaco;
    std::string error;
    // Asserted, not merely expected: without the graph the comparison below would say nothing.
    ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
    ExactnessChecks::expectExact<ContractionHierarchyOnTheFly>(
        monaco.graph,
        [](const auto& graph, Metric metric) {
            // The hierarchy is built on the first call for a metric and found by the graph's
            // checksum afterwards, so making further queries does not contract the graph again.
            return ContractionHierarchyOnTheFly(graph, metric);
        },
        1000, 5);
}

// One thread and many contract in different orders (a round's nodes and
// shortcuts come from many threads); both must be exact.
TEST(ContractionHierarchyTest, SerialAndParallelBuildsAnswerAsTheReference) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(4000, 3);
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Routing::ContractionOptions options;
        options.threads = threads;
        // Both hierarchies are built before the comparison starts and are declared outside the
        // lambda, so they outlive the queries that it makes.
        std::map<Metric, ContractionHierarchy> hierarchies;
        for (const Metric metric : {Metric::TravelTime, Metric::Length})
            hierarchies[metric] = Routing::buildContractionHierarchy(graph, metric, options);
        ExactnessChecks::expectExact<ContractionHierarchyQuery>(
            graph,
            [&](const auto& graph, Metric metric) {
                // Using at instead of the index operator makes a metric without a hierarchy throw;
                // the index operator would put in an empty hierarchy and go on with it.
                return ContractionHierarchyQuery(graph, hierarchies.at(metric));
            },
            300, 4);
    }
}

// Witness searches that give up early add shortcuts a longer search would
// have saved; those cost time, never a distance. Each way of cutting the
// searches or the rounds short must still be exact, and the most severe one
// must really add shortcuts (else the case shows nothing).
TEST(ContractionHierarchyTest, BuildsCutShortStayExact) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(2000, 12);
    struct Case {
        const char* name;
        // Changes just the fields that the case is about. The options are made anew for each case,
        // so the others keep their defaults and no setting is carried into the next case.
        std::function<void(Routing::ContractionOptions&)> set;
    };
    const std::vector<Case> cases = {
        {"searches that settle one node",
         [](auto& o) { o.witnessSettledLimit = o.priorityWitnessSettledLimit = 1; }},
        {"trial searches that read one arc per settled node",
         [](auto& o) { o.arcsPerSettledNode = 1; }},
        {"one-hop rounds, every node rated when chosen",
         [](auto& o) { o.twoHopDegree = o.eagerDegree = 0; }},
        {"searches in the hashed state to the end", [](auto& o) { o.denseSearchBytes = 0; }},
    };
    // The arc counts of builds with default options, against which the first case shows that it
    // really adds shortcuts.
    std::map<Metric, std::size_t> defaultArcs;
    for (const Metric metric : {Metric::TravelTime, Metric::Length})
        defaultArcs[metric] = ContractionHierarchyOnTheFly::hierarchyOf(graph, metric).numArcs();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Routing::ContractionOptions options;
        options.threads = 4;
        test.set(options);
        std::map<Metric, ContractionHierarchy> hierarchies;
        for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
            hierarchies[metric] = Routing::buildContractionHierarchy(graph, metric, options);
            // An empty text means that no problem was found. Comparing with it, rather than
            // testing a flag, prints the description of the problem when the test fails.
            EXPECT_EQ(
                Routing::contractionHierarchyProblem(hierarchies[metric].arrays(), graph, metric),
                "");
        }
        // The address picks out the first case, the searches that settle one node, so that case
        // has to stay at the front of the list. It must exceed the default by more than a tenth:
        // with 10000 default arcs, 11001 would be enough. Multiplying before dividing keeps the
        // integer arithmetic from losing more than a fraction of one arc.
        if (&test == &cases.front()) {
            for (const Metric metric : {Metric::TravelTime, Metric::Length})
                EXPECT_GT(hierarchies[metric].numArcs(), defaultArcs[metric] * 11 / 10);
        }
        ExactnessChecks::expectExact<ContractionHierarchyQuery>(
            graph,
            [&](const auto& graph, Metric metric) {
                return ContractionHierarchyQuery(graph, hierarchies.at(metric));
            },
            200, 13);
    }
}

// A build stopped at a core leaves the core's arcs both ways and the query
// searches them as Dijkstra: exact on a road network and on a random graph
// with islands, for a core of every node, of a quarter and of a few.
TEST(ContractionHierarchyTest, ACoreLeftUncontractedAnswersAsTheReference) {
    const Graph::RoadGraph road = TestGraphs::roadNetwork(3000, 21);
    const Graph::RoadGraph islands = TestGraphs::randomGraph(1000, 3000, 22);
    // Pointers let one loop body run on both graphs without copying them.
    for (const Graph::RoadGraph* graph : {&road, &islands})
        for (const double share : {1.0, 0.25, 0.03}) {
            SCOPED_TRACE(testing::Message() << graph->numNodes() << " nodes, core share " << share);
            Routing::ContractionOptions options;
            options.coreShare = share;
            // The degree of 1 goes with a core in each of these builds, which the check of
            // coreSize below confirms. The last test of the file sets it to 0 and expects no core.
            options.coreDegree = 1;
            std::map<Metric, ContractionHierarchy> hierarchies;
            for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
                hierarchies[metric] = Routing::buildContractionHierarchy(*graph, metric, options);
                const ContractionHierarchy& built = hierarchies[metric];
                EXPECT_GT(built.coreSize(), 0u);
                // The share is an upper bound and not an exact size: for 3000 nodes and a share of
                // 0.25 the core may have at most 750 nodes, and the check above asks for at least
                // one.
                EXPECT_LE(built.coreSize(), share * graph->numNodes());
                // The core takes the highest ranks, without a gap up to the last one. With 3000
                // nodes and a core of 750 it starts at rank 2250, and the ranks below that are the
                // contracted nodes.
                EXPECT_EQ(built.coreFirst() + built.coreSize(), graph->numNodes());
                EXPECT_EQ(Routing::contractionHierarchyProblem(built.arrays(), *graph, metric), "");
            }
            ExactnessChecks::expectExact<ContractionHierarchyQuery>(
                *graph,
                [&](const auto& graph, Metric metric) {
                    return ContractionHierarchyQuery(graph, hierarchies.at(metric));
                },
                300, 23);
        }
}

// The hierarchy numbers its nodes by level, then in the graph's order, not
// in the order of contraction: the numbering must still be one that the
// checks of a stored hierarchy accept (arcs and middle nodes lead upwards, a
// permutation both ways); the exactness tests map ends in and paths out.
TEST(ContractionHierarchyTest, NumbersNodesInAnOrderThatPassesTheChecks) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(3000, 11);
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const ContractionHierarchy& hierarchy =
            ContractionHierarchyOnTheFly::hierarchyOf(graph, metric);
        EXPECT_EQ(Routing::contractionHierarchyProblem(hierarchy.arrays(), graph, metric), "");
    }
}

// Each test gets a fixture object of its own and with it a new temporary folder, so file names may
// repeat between tests.
class StoredHierarchyTest : public testing::Test {
protected:
    // The assertion needs a function without a return value, so it cannot stand in a constructor.
    // When it fails here, the body of the test does not run.
    void SetUp() override {
        folder = temporary.path();
        ASSERT_FALSE(folder.empty());
    }

    // Writes `graph` with the given sections to a file of the folder.
    std::string write(const std::string& name, const Graph::RoadGraph& graph,
                      const std::vector<const ContractionHierarchy*>& hierarchies,
                      const std::vector<Graph::GraphFileSection>& others = {}) {
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is recorded and the path is returned all the same. Writing a name again, as the loops
        // over damaged arrays do, replaces the contents under that path.
        const std::string path = folder + "/" + name;
        std::string error;
        EXPECT_TRUE(Routing::writeGraphFileWithHierarchies(path, graph, hierarchies, others, error))
            << error;
        return path;
    }

    static Graph::GraphFile open(const std::string& path) {
        std::string error;
        std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
        EXPECT_TRUE(file.has_value()) << error;
        return *file;
    }

    TemporaryFolder temporary{"orvane-hierarchy"};
    std::string folder;
};

TEST_F(StoredHierarchyTest, LoadedAgainAnswersAsBuilt) {
    const Graph::RoadGraph built = TestGraphs::roadNetwork(10000, 2);
    const ContractionHierarchy& time =
        ContractionHierarchyOnTheFly::hierarchyOf(built, Metric::TravelTime);
    // Building this one leaves the reference to the first valid, as both lead into a std::map,
    // whose elements do not move when another is added.
    const ContractionHierarchy& length =
        ContractionHierarchyOnTheFly::hierarchyOf(built, Metric::Length);
    const Graph::GraphFile file = open(write("graph.bin", built, {&time, &length}));
    std::string error;
    ASSERT_TRUE(file.verify(error)) << error;
    // The graph as the file gives it back. The loaded hierarchy is queried with this one and the
    // original with the graph it was built from, so an error in either the stored graph or the
    // stored hierarchy makes the answers differ.
    const Graph::RoadGraph mapped = file.graph();

    for (const ContractionHierarchy* original : {&time, &length}) {
        const Metric metric = original->metric();
        ContractionHierarchy loaded;
        ASSERT_EQ(Routing::loadContractionHierarchy(file, mapped, metric, loaded, error),
                  HierarchyLoad::Loaded)
            << error;
        EXPECT_EQ(loaded.metric(), metric);
        // Equal sizes in memory show that no array was lost or doubled on the way through the
        // file, which equal answers alone would not tell.
        EXPECT_EQ(loaded.memoryBytes(), original->memoryBytes());
        Routing::LocalQuery<ContractionHierarchyQuery> before(built, *original),
            after(mapped, loaded);
        // The fixed seed draws the same pairs for both metrics, and again in each run with the
        // same standard library.
        std::mt19937 random(6);
        std::uniform_int_distribution<std::uint32_t> node(0, built.numNodes() - 1);
        for (int pair = 0; pair < 1000; ++pair) {
            const std::uint32_t source = node(random), target = node(random);
            ASSERT_EQ(before.run(source, target), after.run(source, target));
            ASSERT_EQ(before.distance(), after.distance()) << source << " to " << target;
            // Stricter than equal distances: where several shortest paths exist, both must choose
            // the same one. That can be asked because the loaded arrays are to be the same as the
            // original ones, so both searches take the same steps.
            ASSERT_EQ(before.path().arcs, after.path().arcs) << source << " to " << target;
        }
    }
}

// A hierarchy must not be used with a graph it was not built for, nor for a
// metric it was not built for, whatever the sections are called.
TEST_F(StoredHierarchyTest, RefusesAnotherGraphsOrMetricsHierarchy) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(3000, 4);
    const ContractionHierarchy& time =
        ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::TravelTime);
    const Graph::GraphFile withTime = open(write("time.bin", graph, {&time}));
    std::string error;

    ContractionHierarchy loaded;
    // Absent and Refused are different outcomes. Absent says that the file has no hierarchy for
    // this metric, which is no error; Refused says that there is one but that it cannot be used
    // here.
    EXPECT_EQ(Routing::loadContractionHierarchy(withTime, graph, Metric::Length, loaded, error),
              HierarchyLoad::Absent);

    // The same sections beside another graph, and under the other metric's names.
    const Graph::RoadGraph other = TestGraphs::roadNetwork(3000, 5);
    std::vector<Graph::GraphFileSection> copied, renamed;
    for (const Graph::GraphFile::Section& section : withTime.sections()) {
        // The file also holds the sections of the graph itself. They are left out, because write
        // adds those of the graph it is given.
        if (!Routing::isContractionHierarchySection(section.name))
            continue;
        const Graph::GraphFileSection bytes{section.name,
                                            withTime.sectionBytes(section.name).data(),
                                            section.bytes, section.elementSize};
        copied.push_back(bytes);
        renamed.push_back(bytes);
        // Only the start of the name changes, so ch.time.header becomes ch.length.header. The
        // contents still say travel time, which means that the refusal has to come from what the
        // header holds and not from the name of the section.
        renamed.back().name.replace(0, std::string("ch.time").size(), "ch.length");
    }
    const Graph::GraphFile otherGraph = open(write("other.bin", other, {}, copied));
    const Graph::GraphFile mislabelled = open(write("renamed.bin", graph, {}, renamed));

    // The members are references, so the files and graphs above have to outlive the cases. The
    // second case takes an intact file but asks with another graph: what counts is the graph
    // passed to the call, not the one stored beside the hierarchy.
    struct Case {
        const Graph::GraphFile& file;
        const Graph::RoadGraph& graph;
        Metric metric;
        std::string expected;
    };
    const Case cases[] = {
        {otherGraph, other, Metric::TravelTime, "was built for another graph"},
        {withTime, other, Metric::TravelTime, "was built for another graph"},
        {mislabelled, graph, Metric::Length, "was built for travel time (ms), not for length (cm)"},
    };
    for (const Case& test : cases) {
        // Empties the text of the case before, so that the checks below see a message of this
        // call.
        error.clear();
        EXPECT_EQ(
            Routing::loadContractionHierarchy(test.file, test.graph, test.metric, loaded, error),
            HierarchyLoad::Refused)
            << test.file.path();
        EXPECT_NE(error.find(test.file.path()), std::string::npos) << error;
        EXPECT_NE(error.find(test.expected), std::string::npos) << error;
    }
}

// A hierarchy goes into the file as soon as it is built: a later build that
// is stopped loses nothing, and each store keeps what the file held.
TEST_F(StoredHierarchyTest, EachHierarchyIsKeptAsSoonAsItIsStored) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(3000, 7);
    // Stands for a section that has nothing to do with hierarchies. Each store has to carry it
    // over unchanged, and expectHolds reads it back every time.
    const std::uint32_t notes[] = {7, 8, 9};
    const std::string path =
        write("graph.bin", graph, {},
              {Graph::GraphFileSection::of("notes", std::vector<std::uint32_t>(notes, notes + 3))});
    std::string error;
    const ContractionHierarchy time = Routing::buildContractionHierarchy(graph, Metric::TravelTime);
    ASSERT_TRUE(Routing::storeContractionHierarchy(path, time, error)) << error;

    // The length build stops halfway through, as an interrupted tool would.
    Routing::ContractionOptions options;
    // Starts at 0, so the first report must already count at least one node, and each later one
    // must count more than the report before it.
    std::uint32_t lastReported = 0;
    // The return value decides whether the build goes on. With 3000 nodes the first report of 1500
    // or more returns false, and the build then ends with ContractionStopped instead of returning
    // a hierarchy that is half done.
    options.progress = [&](const Routing::ContractionProgress& progress) {
        EXPECT_EQ(progress.metric, Metric::Length);
        EXPECT_EQ(progress.numNodes, graph.numNodes());
        EXPECT_GT(progress.contracted, lastReported);
        lastReported = progress.contracted;
        return progress.contracted < graph.numNodes() / 2;
    };
    EXPECT_THROW(Routing::buildContractionHierarchy(graph, Metric::Length, options),
                 Routing::ContractionStopped);
    EXPECT_LT(lastReported, graph.numNodes());

    // Opens the file anew on each call, so it sees what the last store wrote and not an earlier
    // state. Metrics in `expected` must load and answer as their originals, those in `absent` must
    // have no sections. A failed ASSERT leaves just this lambda, not the test around it.
    const auto expectHolds = [&](const std::vector<const ContractionHierarchy*>& expected,
                                 const std::vector<Metric>& absent) {
        const Graph::GraphFile file = open(path);
        ASSERT_TRUE(file.verify(error)) << error;
        ArrayView<std::uint32_t> kept;
        ASSERT_TRUE(file.section("notes", kept, error)) << error;
        EXPECT_EQ(std::vector<std::uint32_t>(kept.begin(), kept.end()),
                  std::vector<std::uint32_t>(notes, notes + 3));
        const Graph::RoadGraph mapped = file.graph();
        for (const ContractionHierarchy* original : expected) {
            ContractionHierarchy loaded;
            ASSERT_EQ(
                Routing::loadContractionHierarchy(file, mapped, original->metric(), loaded, error),
                HierarchyLoad::Loaded)
                << error;
            Routing::LocalQuery<ContractionHierarchyQuery> before(graph, *original),
                after(mapped, loaded);
            for (std::uint32_t source = 0; source < graph.numNodes(); source += 97) {
                // Scatters the targets without a random generator: with 3000 nodes, source 97
                // gives 97 × 7919 = 768143 and so target 143. The products stay far below the
                // limit of 32 bits for a graph of this size.
                const std::uint32_t target = (source * 7919) % graph.numNodes();
                before.run(source, target);
                after.run(source, target);
                ASSERT_EQ(before.distance(), after.distance()) << source << " to " << target;
            }
        }
        for (const Metric metric : absent) {
            ContractionHierarchy loaded;
            EXPECT_EQ(Routing::loadContractionHierarchy(file, mapped, metric, loaded, error),
                      HierarchyLoad::Absent);
        }
    };
    // The stopped length build left nothing in the file, as the file changes only when a finished
    // hierarchy is stored.
    expectHolds({&time}, {Metric::Length});

    const ContractionHierarchy length = Routing::buildContractionHierarchy(graph, Metric::Length);
    ASSERT_TRUE(Routing::storeContractionHierarchy(path, length, error)) << error;
    // Adding the length must not push out the travel time stored before it, so both are loaded and
    // queried again.
    expectHolds({&time, &length}, {});
    // Storing a metric again replaces its sections, with no second copy.
    ASSERT_TRUE(Routing::storeContractionHierarchy(path, time, error)) << error;
    expectHolds({&time, &length}, {});
    // The sum is 27: one section for the notes, nine for each of the two hierarchies and eight for
    // the rest of the file. Had the repeated store kept the old sections beside the new ones,
    // there would be 36.
    EXPECT_EQ(open(path).sections().size(), 8u + 1u + 2u * 9u);
}

TEST_F(StoredHierarchyTest, StoringRefusesAFileOfAnotherGraphAndLeavesIt) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(2000, 8);
    const Graph::RoadGraph other = TestGraphs::roadNetwork(2000, 9);
    const std::string path = write("other.bin", other, {});
    // Taken before the refused call and compared after it, so that a file rewritten with the same
    // contents would be noticed too.
    const auto before = std::filesystem::last_write_time(path);
    const ContractionHierarchy& time =
        ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::TravelTime);
    std::string error;
    EXPECT_FALSE(Routing::storeContractionHierarchy(path, time, error));
    EXPECT_NE(error.find(path + " now holds another graph"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    error.clear();
    // A store adds to a file that is already there. For a path without one it has to fail as well,
    // and the message must name that path.
    EXPECT_FALSE(Routing::storeContractionHierarchy(folder + "/missing.bin", time, error));
    EXPECT_NE(error.find(folder + "/missing.bin"), std::string::npos) << error;
}

} // namespace

namespace {

// A built hierarchy's arrays as a copy that a test may damage.
Routing::ContractionHierarchyArrays arraysOf(const ContractionHierarchy& built) {
    // The round brackets matter: with two iterators they copy the range between them, while braces
    // could make a vector that holds the two iterators themselves. The element type follows from
    // the view.
    const auto copy = [](auto view) { return std::vector(view.begin(), view.end()); };
    const ContractionHierarchy::Views& views = built.arrays();
    // Filled by position, so the order here has to be that of the fields of
    // ContractionHierarchyArrays. Several of them have the same type, and two exchanged ones would
    // compile.
    return {copy(views.rankOfNode), copy(views.nodeOfRank), copy(views.upFirst),
            copy(views.up),         copy(views.upUnpack),   copy(views.downFirst),
            copy(views.down),       copy(views.downUnpack), views.coreSize};
}

// Stored arrays that a faulty writer got wrong, whole and with right
// checksums: each is refused by name, never queried (the first used to
// crash every query), and the server builds the hierarchy again.
TEST_F(StoredHierarchyTest, RefusesArraysThatCannotBeQueried) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(3000, 4);
    const ContractionHierarchy& built =
        ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::TravelTime);
    const Routing::ContractionHierarchyArrays intact = arraysOf(built);
    // An upward graph arc and an upward shortcut to damage.
    std::size_t graphArc = 0, shortcut = 0;
    // An unpack entry with graphArcBit set stands for an arc of the graph; without the bit it is
    // the rank of the middle node of a shortcut. Neither loop has an end of its own, so the
    // fixture must have at least one upward arc of each kind.
    while ((intact.upUnpack[graphArc] & Routing::graphArcBit) == 0)
        ++graphArc;
    while ((intact.upUnpack[shortcut] & Routing::graphArcBit) != 0)
        ++shortcut;
    std::uint32_t shortcutTail = 0;
    // The up arcs of rank r are those from upFirst[r] up to, but not including, upFirst[r + 1], so
    // the tail is the rank whose range holds the shortcut. With offsets 0, 2, 5 and shortcut 3 the
    // loop passes rank 0, since 2 <= 3, and stops at rank 1, since 5 > 3.
    while (intact.upFirst[shortcutTail + 1] <= shortcut)
        ++shortcutTail;

    struct Case {
        const char* name;
        std::function<void(Routing::ContractionHierarchyArrays&)> damage;
        std::string expected;
    };
    // Each case spoils one thing and gives a part of the message it must lead to. The texts for
    // graphArc speak of rank 0, so the first upward graph arc has to start there. The values are
    // worked out from the intact arrays, which keeps the texts right if the contraction picks
    // other arcs.
    const std::vector<Case> cases = {
        {"an up arc to rank 0xFFFFFFF0", [&](auto& a) { a.up[graphArc].node = 0xFFFFFFF0u; },
         "up arc " + std::to_string(graphArc) +
             " from rank 0 to rank 4294967280, not to a higher "
             "one"},
        {"every up weight 0xFFFFFFFF",
         [](auto& a) {
             for (Routing::HierarchyArc& arc : a.up)
                 arc.weight = 0xFFFFFFFFu;
         },
         "that is not graph arc"},
        {"two nodes of one rank", [](auto& a) { a.rankOfNode[1] = a.rankOfNode[0]; },
         "has ranks that are not a permutation of the nodes"},
        {"offsets that fall", [](auto& a) { a.upFirst[5] = a.upFirst[6] + 1; },
         "has upFirst falls after rank"},
        {"offsets beyond the arcs", [](auto& a) { a.downFirst.back() += 1; },
         "has downFirst runs from 0 to"},
        {"an unpack to another graph arc", [&](auto& a) { a.upUnpack[graphArc] ^= 1; },
         "up arc " + std::to_string(graphArc) + " (rank 0 to "},
        {"a shortcut through a higher rank",
         [&](auto& a) { a.upUnpack[shortcut] = a.up[shortcut].node; },
         "that is no shortcut through rank"},
        {"a shortcut heavier than its halves", [&](auto& a) { a.up[shortcut].weight += 1; },
         "(rank " + std::to_string(shortcutTail) + " to " +
             std::to_string(intact.up[shortcut].node) + ") whose weight"},
        {"an array of the wrong size", [](auto& a) { a.downUnpack.pop_back(); },
         "has arrays of sizes that do not fit together"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each case, so that the damage of one does not hide that of the next.
        Routing::ContractionHierarchyArrays damaged = intact;
        test.damage(damaged);
        // Keeps the identity of the right graph and the right metric, so the refusal cannot come
        // from the checks for those and has to come from the arrays themselves.
        const ContractionHierarchy stored(Metric::TravelTime, built.graph(), std::move(damaged));
        const std::string path = write("damaged.bin", graph, {&stored});
        const Graph::GraphFile file = open(path);
        ContractionHierarchy loaded;
        std::string error;
        EXPECT_EQ(Routing::loadContractionHierarchy(file, graph, Metric::TravelTime, loaded, error),
                  HierarchyLoad::Refused);
        // Searching backwards from position 0 can match only at the very start, so this asks for a
        // message that begins with the path and the name of the hierarchy.
        EXPECT_EQ(error.rfind(path + ": the contraction hierarchy for travel time (ms) "
                                     "(ch.time.header) has ",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(test.expected), std::string::npos) << error;
        // The message goes into a single line of the log below, so it must not contain a line
        // break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // What a server does with one: says so, builds it again and stores that.
    const std::string path = folder + "/damaged.bin";
    // The loop wrote all cases under one name, so the file now holds the last of them, the array
    // of the wrong size. The log text expected below is the message of that case and has to change
    // if another case is put at the end.
    std::ostringstream log;
    {
        // The block ends the life of this open file before the path is opened again below, so that
        // the reload reads what was stored in the meantime.
        const Graph::GraphFile damaged = open(path);
        Routing::loadOrBuildContractionHierarchies(graph, &damaged, log);
    }
    EXPECT_NE(log.str().find("Ignoring a stored hierarchy: " + path +
                             ": the contraction hierarchy for travel time (ms) (ch.time.header) "
                             "has arrays of sizes that do not fit together or the graph's " +
                             std::to_string(graph.numNodes()) + " nodes.\n"),
              std::string::npos)
        << log.str();
    EXPECT_NE(
        log.str().find("Contraction hierarchy for travel time (ms) stored in " + path + ".\n"),
        std::string::npos)
        << log.str();
    // The log only claims that a new hierarchy was stored; loading it from the file proves it.
    ContractionHierarchy reloaded;
    std::string error;
    EXPECT_EQ(
        Routing::loadContractionHierarchy(open(path), graph, Metric::TravelTime, reloaded, error),
        HierarchyLoad::Loaded)
        << error;
}

// The length metric's hierarchy has a dense core, whose long arc lists the
// check searches by halves: a shortcut whose middle rank there lacks one of
// its halves is refused all the same, and so is one whose halves weigh more.
TEST_F(StoredHierarchyTest, RefusesShortcutsThroughADenseRankWithoutTheirHalves) {
    // Large enough that its length hierarchy has dense ranks below dense
    // ranks (3,000 nodes did under the priority of before).
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(4000, 4);
    const ContractionHierarchy& built =
        ContractionHierarchyOnTheFly::hierarchyOf(graph, Metric::Length);
    const Routing::ContractionHierarchyArrays intact = arraysOf(built);
    // Asks for more than 16 arcs in both directions, because the check of a shortcut looks up one
    // half among the downward arcs of the middle rank and the other among its upward arcs.
    const auto isLong = [&](std::uint32_t rank) {
        return intact.downFirst[rank + 1] - intact.downFirst[rank] > 16 &&
               intact.upFirst[rank + 1] - intact.upFirst[rank] > 16;
    };
    // Goes through the arcs of the rank one by one, so its answer does not depend on their order,
    // as that of a search by halves does.
    const auto holds = [](const std::vector<std::uint32_t>& first,
                          const std::vector<Routing::HierarchyArc>& arcs, std::uint32_t rank,
                          std::uint32_t node) {
        for (std::uint32_t a = first[rank]; a < first[rank + 1]; ++a)
            if (arcs[a].node == node)
                return true;
        return false;
    };
    // An upward shortcut through a dense rank, and another dense rank below
    // its tail that holds an arc from its tail but none to its head.
    std::size_t shortcut = 0;
    std::uint32_t tail = 0, elsewhere = 0;
    bool found = false;
    // For each tail r this takes the shortcuts whose middle rank is long and looks for a lower
    // long rank m to put in its place. The first half, from r to m, must be there, or the check
    // could refuse the shortcut without ever looking for the second half, from m to the head.
    for (std::uint32_t r = 0; r < graph.numNodes() && !found; ++r) {
        for (std::uint32_t a = intact.upFirst[r]; a < intact.upFirst[r + 1] && !found; ++a) {
            if ((intact.upUnpack[a] & Routing::graphArcBit) != 0 || !isLong(intact.upUnpack[a]))
                continue;
            for (std::uint32_t m = 0; m < r && !found; ++m) {
                // The three results are overwritten on each attempt, but all three loops stop once
                // `found` is true, so they keep the values of the first hit.
                found = isLong(m) && holds(intact.downFirst, intact.down, m, r) &&
                        !holds(intact.upFirst, intact.up, m, intact.up[a].node);
                shortcut = a;
                tail = r;
                elsewhere = m;
            }
        }
    }
    // Without a hit the variables would hold the last failed attempt or their zeros, and the cases
    // would damage something other than what they are named for.
    ASSERT_TRUE(found) << "no shortcut through the dense core of the fixture";

    struct Case {
        const char* name;
        std::function<void(Routing::ContractionHierarchyArrays&)> damage;
        std::string expected;
    };
    // Only the unpack entry changes in the first case, and the weight stays right, so the missing
    // half is all that can be found. In the second the halves are in place and the weight is one
    // too high.
    const std::vector<Case> cases = {
        {"through a dense rank that lacks its second half",
         [&](auto& a) { a.upUnpack[shortcut] = elsewhere; },
         "that is no shortcut through rank " + std::to_string(elsewhere)},
        {"heavier than its halves through a dense rank",
         [&](auto& a) { a.up[shortcut].weight += 1; },
         "(rank " + std::to_string(tail) + " to " + std::to_string(intact.up[shortcut].node) +
             ") whose weight"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Routing::ContractionHierarchyArrays damaged = intact;
        test.damage(damaged);
        const ContractionHierarchy stored(Metric::Length, built.graph(), std::move(damaged));
        const std::string path = write("dense.bin", graph, {&stored});
        ContractionHierarchy loaded;
        std::string error;
        EXPECT_EQ(
            Routing::loadContractionHierarchy(open(path), graph, Metric::Length, loaded, error),
            HierarchyLoad::Refused);
        EXPECT_NE(error.find(test.expected), std::string::npos) << error;
    }
    // The intact one, searched the same way, passes.
    EXPECT_EQ(Routing::contractionHierarchyProblem(built.arrays(), graph, Metric::Length), "");
}

// A hierarchy with a core keeps it through the file (its first rank in
// ch.<metric>.core) and answers as built; a crafted core is refused by
// name: a first rank beyond the graph, a section that is no single number,
// arcs that lead down out of the core, a core too small for its arcs.
TEST_F(StoredHierarchyTest, ACoreIsStoredAndACraftedOneRefused) {
    const Graph::RoadGraph graph = TestGraphs::roadNetwork(3000, 4);
    Routing::ContractionOptions options;
    // Leaves at most a tenth of the nodes uncontracted, 300 out of 3000. Both metrics go into one
    // file, so each must find its own core section.
    options.coreShare = 0.1;
    options.coreDegree = 1;
    std::map<Metric, ContractionHierarchy> built;
    for (const Metric metric : {Metric::TravelTime, Metric::Length})
        built[metric] = Routing::buildContractionHierarchy(graph, metric, options);
    const std::string path =
        write("core.bin", graph, {&built[Metric::TravelTime], &built[Metric::Length]});
    const Graph::GraphFile file = open(path);
    for (const auto& [metric, original] : built) {
        SCOPED_TRACE(Graph::metricName(metric));
        ASSERT_GT(original.coreSize(), 0u);
        ContractionHierarchy loaded;
        std::string error;
        ASSERT_EQ(Routing::loadContractionHierarchy(file, graph, metric, loaded, error),
                  HierarchyLoad::Loaded)
            << error;
        EXPECT_EQ(loaded.coreFirst(), original.coreFirst());
        Routing::LocalQuery<ContractionHierarchyQuery> before(graph, original),
            after(graph, loaded);
        // Compares with a search on the graph itself. A fault shared by the built and the loaded
        // hierarchy would pass the comparison between those two and is caught here. Just the
        // distance is compared with it, as Dijkstra may choose another of several shortest paths.
        Routing::LocalQuery<Routing::Dijkstra> reference(graph, metric);
        std::mt19937 random(31);
        std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
        for (int pair = 0; pair < 300; ++pair) {
            const std::uint32_t source = node(random), target = node(random);
            ASSERT_EQ(before.run(source, target), after.run(source, target));
            reference.run(source, target);
            ASSERT_EQ(after.distance(), reference.distance()) << source << " to " << target;
            ASSERT_EQ(before.path().arcs, after.path().arcs) << source << " to " << target;
        }
    }

    const ContractionHierarchy& time = built[Metric::TravelTime];
    const Routing::ContractionHierarchyArrays intact = arraysOf(time);
    const std::uint32_t n = graph.numNodes(), coreFirst = time.coreFirst();
    // The first up arc of the core.
    const std::size_t coreArc = intact.upFirst[coreFirst];
    // The offset names an arc of the core only if arcs follow it; for a core without upward arcs
    // it would equal the size of the list.
    ASSERT_LT(coreArc, intact.up.size());
    // The first value lies beyond the last rank of the graph. The pair repeats a rank that would
    // be valid by itself, so that the section can be refused for its count alone.
    const std::uint32_t tooFar = n + 5, two[] = {coreFirst, coreFirst};
    // A case works through the arrays, through an extra section or both. Those with a section set
    // coreSize to 0 first, so that the crafted section is the only one of its name in the file.
    struct Case {
        const char* name;
        std::function<void(Routing::ContractionHierarchyArrays&)> damage;
        // A ch.time.core section beside a hierarchy without a core.
        std::vector<Graph::GraphFileSection> sections;
        std::string expected;
    };
    // Halving the size moves the start of the core up: with 3000 nodes and a core of 300 it goes
    // from rank 2700 to 2850. Arcs that led down to ranks between the two were within the core and
    // no longer are. With size 0 there is no core at all, and the message then ends without
    // mentioning one.
    const std::vector<Case> cases = {
        {"a core arc down to rank 0",
         [&](auto& a) { a.up[coreArc].node = 0; },
         {},
         "up arc " + std::to_string(coreArc) + " from rank " + std::to_string(coreFirst) +
             " to rank 0, not to a higher one nor within the core from rank " +
             std::to_string(coreFirst)},
        {"a core of half as many nodes",
         [&](auto& a) { a.coreSize /= 2; },
         {},
         "not to a higher one nor within the core from rank " +
             std::to_string(n - intact.coreSize / 2)},
        {"no core for a core's arcs",
         [&](auto& a) { a.coreSize = 0; },
         {},
         ", not to a higher one"},
        {"a core from beyond the last rank",
         [&](auto& a) { a.coreSize = 0; },
         {{"ch.time.core", &tooFar, sizeof tooFar, sizeof tooFar}},
         "has a core (ch.time.core) from rank " + std::to_string(tooFar) + ", beyond its " +
             std::to_string(n) + " nodes"},
        {"a core section of two numbers",
         [&](auto& a) { a.coreSize = 0; },
         {{"ch.time.core", two, sizeof two, sizeof two[0]}},
         "has a core (ch.time.core) of 2 numbers, not one"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Routing::ContractionHierarchyArrays damaged = intact;
        test.damage(damaged);
        const ContractionHierarchy stored(Metric::TravelTime, time.graph(), std::move(damaged));
        const std::string crafted = write("crafted.bin", graph, {&stored}, test.sections);
        ContractionHierarchy loaded;
        std::string error;
        EXPECT_EQ(Routing::loadContractionHierarchy(open(crafted), graph, Metric::TravelTime,
                                                    loaded, error),
                  HierarchyLoad::Refused);
        EXPECT_EQ(error.rfind(crafted + ": the contraction hierarchy for travel time (ms) "
                                        "(ch.time.header) has ",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(test.expected), std::string::npos) << error;
    }
}

// A hierarchy without a core is stored byte for byte as before cores
// existed, so that files written since and before read alike: the hash is
// that of the file that `orvane-graph generate 2000` and `contract` wrote at
// 5564539, the commit before the core.
TEST_F(StoredHierarchyTest, WithoutACoreTheFileIsAsBeforeCores) {
    // The size and hash at the end hold only as long as the network generator, the graph builder,
    // the contraction and the file layout all give the same bytes. A deliberate change to one of
    // them needs new constants.
    Import::SyntheticRoadNetworkOptions network;
    network.nodes = 2000;
    const Graph::RoadGraph graph =
        Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
    // The graph is written alone and each hierarchy added by a store of its own, so the test also
    // covers the rewriting of an existing file.
    const std::string path = write("plain.bin", graph, {});
    Routing::ContractionOptions options;
    // Rules out a core, which the assertion on coreSize confirms for each metric; with one, the
    // file would hold a section more.
    options.coreDegree = 0;
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        const ContractionHierarchy built =
            Routing::buildContractionHierarchy(graph, metric, options);
        ASSERT_EQ(built.coreSize(), 0u);
        std::string error;
        ASSERT_TRUE(Routing::storeContractionHierarchy(path, built, error)) << error;
    }
    // Binary mode keeps the bytes as they are on platforms that would otherwise translate line
    // ends.
    std::ifstream file(path, std::ios::binary);
    // The extra brackets around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    // The cast matters where char is signed: byte 0xff would otherwise be widened to 64 set bits
    // and change the upper part of the hash as well. The product is meant to wrap around at 64
    // bits, which unsigned arithmetic does.
    for (const char byte : bytes)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    // Checked apart from the hash, as a different size points to a changed layout and an equal
    // size with another hash to changed contents.
    EXPECT_EQ(bytes.size(), 651456u);
    EXPECT_EQ(hash, 0xd10186d0b6bc9177u);
}

} // namespace
