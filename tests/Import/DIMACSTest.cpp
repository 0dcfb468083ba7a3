/*
 * Checks reading and writing of road graphs as pairs of DIMACS text files, arcs in a .gr file and
 * coordinates in a .co file, and the limits the road graph loader puts on weights. A .gr file
 * holds one weight per arc, travel time or length, and the reader derives the other: lengths from
 * the coordinates, times from lengths and a speed. The tests write small files into a temporary
 * folder, read them into an ArcList and compare the arcs or the exact error text. One test goes
 * from text through ArcList and RoadGraph to text and back in. Ids count from 1 in the files and
 * from 0 in memory.
 */
#include "Import/DIMACS.h"
#include "tests/support/TemporaryFolder.h"

#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Graph::Metric;

// Five nodes on the equator and the meridian, 0.001° apart (11132 cm), one
// of them reached by a one-way arc only; ids out of order, a parallel arc.
const char* const fixtureGraph = "c a small road graph\n"
                                 "p sp 5 7\n"
                                 "a 1 2 1000\n"
                                 "a 2 1 1000\n"
                                 "a 2 3 2000\n"
                                 "a 3 2 2000\n"
                                 "c a one-way arc\n"
                                 "a 4 1 500\n"
                                 "a 1 4 700\n"
                                 "a 5 4 2147483647\n";
// Each v line gives id, longitude and latitude in millionths of a degree, so 1000 is 0.001°. Node
// 2 comes before node 1, so positions have to be stored by id and not by line. Node 5 sits at the
// extreme values still allowed, -180° and 90°.
const char* const fixtureCoordinates = "p aux sp co 5\n"
                                       "v 2 1000 0\n"
                                       "v 1 0 0\n"
                                       "v 3 2000 0\n"
                                       "v 4 0 -1000\n"
                                       "v 5 -180000000 90000000\n";

// Gives each test a folder of its own, since gtest constructs a new fixture object per test.
class DIMACSTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test writes to paths built
    // from an empty folder name.
    void SetUp() override {
        folder = temporary.path();
        ASSERT_FALSE(folder.empty());
    }

    // Returns the full path, which the tests also need for the expected error texts. The stream is
    // a temporary that is destroyed at the end of its statement, so the file is flushed and closed
    // before a reader opens it. Binary mode keeps line ends and byte counts exactly as given.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Held as a member so that it lives until the test has ended.
    TemporaryFolder temporary{"orvane-dimacs"};
    std::string folder;
};

// The weights are read as milliseconds, the default metric, and stored unchanged. The coordinates
// path is the .gr path with its ending replaced; a name with another ending, such as road.txt,
// gets .co appended.
TEST_F(DIMACSTest, ReadsTravelTimesAndDerivesLengthsFromTheCoordinates) {
    const std::string gr = write("road.gr", fixtureGraph);
    write("road.co", fixtureCoordinates);
    EXPECT_EQ(folder + "/road.co", Import::dimacsCoordinatesPath(gr));
    EXPECT_EQ(folder + "/road.txt.co", Import::dimacsCoordinatesPath(folder + "/road.txt"));

    Graph::ArcList arcs;
    std::string error;
    ASSERT_TRUE(Import::readDIMACS(gr, Import::dimacsCoordinatesPath(gr), {}, arcs, error))
        << error;
    ASSERT_EQ(5u, arcs.positions.size());
    // Compared without tolerance: 1000 millionths must become the same double as the literal
    // 0.001.
    EXPECT_EQ(0.001, arcs.positions[1].longitude);
    EXPECT_EQ(0.0, arcs.positions[1].latitude);
    EXPECT_EQ(-0.001, arcs.positions[3].latitude);
    EXPECT_EQ(90.0, arcs.positions[4].latitude);
    EXPECT_EQ(-180.0, arcs.positions[4].longitude);

    // 0.001° on the equator or a meridian: 637813700 cm * 0.001 * pi / 180 =
    // 11131.95 cm; from the pole to 0.001° south of the equator: 90.001°.
    const std::vector<Graph::ArcList::Arc> expected = {
        {0, 1, 11132, 1000},
        {1, 0, 11132, 1000},
        {1, 2, 11132, 2000},
        {2, 1, 11132, 2000},
        {3, 0, 11132, 500},
        {0, 3, 11132, 700},
        {4, 3, 1001886549, 2147483647u},
    };
    // Stops the test on a wrong count, because the loop indexes both lists. The arcs are expected
    // in file order, each id lowered by one.
    ASSERT_EQ(expected.size(), arcs.arcs.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].tail, arcs.arcs[i].tail);
        EXPECT_EQ(expected[i].head, arcs.arcs[i].head);
        EXPECT_EQ(expected[i].lengthInCm, arcs.arcs[i].lengthInCm);
        EXPECT_EQ(expected[i].travelTimeInMs, arcs.arcs[i].travelTimeInMs);
    }
}

// One km/h is 100000 cm in 3600000 ms, or 1/36 cm per ms, so the time is cm * 36 / speed. For
// 11132 cm that is 400752 / 50 = 8015.04, rounded to 8015, and 400752 / 130 = 3082.7, rounded to
// 3083.
TEST_F(DIMACSTest, ReadsLengthsAndDerivesTravelTimesAtTheSpeedGiven) {
    const std::string gr = write("lengths.gr", "p sp 2 1\na 1 2 11132\n");
    write("lengths.co", "p aux sp co 2\nv 1 0 0\nv 2 1000 0\n");
    // lround(11132 * 36 / speed)
    for (const auto& [speed, time] : std::vector<std::pair<double, std::uint32_t>>{
             {50.0, 8015}, {130.0, 3083}, {1.0, 400752}, {0.5, 801504}}) {
        Graph::ArcList arcs;
        std::string error;
        ASSERT_TRUE(Import::readDIMACS(gr, Import::dimacsCoordinatesPath(gr),
                                       {Metric::Length, speed}, arcs, error))
            << error;
        EXPECT_EQ(11132u, arcs.arcs[0].lengthInCm);
        EXPECT_EQ(time, arcs.arcs[0].travelTimeInMs) << speed << " km/h";
    }

    // 2^31 - 1 cm at 30 km/h is more than 2^31 - 1 ms, the most an arc may
    // weigh (at 50 km/h it is not).
    const std::string road = write("road.gr", fixtureGraph);
    // Read as lengths, the last fixture arc takes 2147483647 * 36 / 50, about 1.55e9 ms, which
    // fits, but at 30 km/h about 2.58e9 ms, which does not. The message counts arcs from 1 and
    // uses the file's ids.
    const std::string co = write("road.co", fixtureCoordinates);
    Graph::ArcList arcs;
    std::string error;
    EXPECT_TRUE(Import::readDIMACS(road, co, {Metric::Length, 50.0}, arcs, error)) << error;
    EXPECT_FALSE(Import::readDIMACS(road, co, {Metric::Length, 30.0}, arcs, error));
    EXPECT_EQ(road + ": arc 7 (5 to 4) of 2147483647 cm takes more than 2147483647 ms at "
                     "30.000000 km/h",
              error);
}

// Only the chosen metric is written, so the other one survives the round trip only if the second
// read derives it again from the same coordinates and speed. Both reads therefore share the same
// options.
TEST_F(DIMACSTest, WrittenGraphReadsBackIdentically) {
    const std::string gr = write("road.gr", fixtureGraph);
    const std::string co = write("road.co", fixtureCoordinates);
    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        SCOPED_TRACE(Graph::metricName(metric));
        // Short enough weights that every derived time fits.
        const Import::DIMACSReadOptions options{metric, 130.0};
        // The length variant leaves out the arc from node 5, so there node 5 has no arcs at all.
        const std::string input = metric == Metric::Length ? write("short.gr", "p sp 5 6\n"
                                                                               "a 1 2 1000\n"
                                                                               "a 2 1 1000\n"
                                                                               "a 2 3 2000\n"
                                                                               "a 3 2 2000\n"
                                                                               "a 4 1 500\n"
                                                                               "a 1 4 700\n")
                                                           : gr;
        Graph::ArcList first;
        std::string error;
        ASSERT_TRUE(Import::readDIMACS(input, co, options, first, error)) << error;
        // No arc enters node 5, so it lies outside the largest component and would be dropped
        // without keepAllComponents. Then the .co fixture would no longer be covered in full.
        const Graph::RoadGraph graph =
            Graph::buildRoadGraph(first, Graph::BuildOptions{/*keepAllComponents=*/true});

        const std::string writtenGr = folder + "/written.gr";
        const std::string writtenCo = folder + "/written.co";
        ASSERT_TRUE(Import::writeDIMACS(graph, metric, writtenGr, writtenCo, error)) << error;
        Graph::ArcList second;
        ASSERT_TRUE(Import::readDIMACS(writtenGr, writtenCo, options, second, error)) << error;

        // The written file lists the graph's arcs in its order, ids from 1.
        ASSERT_EQ(graph.numNodes(), second.positions.size());
        // Compares the bytes of the coordinates, so even a difference in the last bit counts. The
        // size check before it keeps memcmp within both arrays.
        EXPECT_EQ(0, std::memcmp(graph.positions().data(), second.positions.data(),
                                 second.positions.size() * sizeof(Geometry::Point)));
        ASSERT_EQ(graph.numArcs(), second.arcs.size());
        // Runs through the arcs read back while the loops walk the graph node by node, so an arc
        // written out of order fails here.
        std::size_t next = 0;
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
                const Graph::ArcList::Arc& read = second.arcs[next++];
                EXPECT_EQ(node, read.tail);
                EXPECT_EQ(graph.head(arc), read.head);
                EXPECT_EQ(graph.arrays().lengthInCm[arc], read.lengthInCm);
                EXPECT_EQ(graph.arrays().travelTimeInMs[arc], read.travelTimeInMs);
            }
        }
        // And building it again changes nothing.
        const Graph::RoadGraph again =
            Graph::buildRoadGraph(second, Graph::BuildOptions{/*keepAllComponents=*/true});
        // Both metrics are compared, the written one and the derived one.
        for (const Metric m : {Metric::TravelTime, Metric::Length}) {
            const ArrayView<std::uint32_t> a = graph.weights(m);
            const ArrayView<std::uint32_t> b = again.weights(m);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        }
        EXPECT_TRUE(std::equal(graph.arrays().head.begin(), graph.arrays().head.end(),
                               again.arrays().head.begin(), again.arrays().head.end()));
        EXPECT_TRUE(std::equal(graph.arrays().firstOut.begin(), graph.arrays().firstOut.end(),
                               again.arrays().firstOut.begin(), again.arrays().firstOut.end()));
    }
}

// Each case breaks one thing in an otherwise acceptable pair of files and expects the complete
// message. Errors tied to a line start with its number after the path; errors about the file as a
// whole, such as a missing problem line or too few arcs, do not.
TEST_F(DIMACSTest, MalformedLinesAreNamedByFileAndLine) {
    // The smallest valid pair, two nodes and one arc. Cases that break one file use the good
    // version of the other.
    const std::string goodGr = "p sp 2 1\na 1 2 5\n";
    const std::string goodCo = "p aux sp co 2\nv 1 0 0\nv 2 1 1\n";
    struct Case {
        std::string gr;
        std::string co;
        const char* file; // the file named, "gr" or "co"
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", goodCo, "gr", ": no problem line 'p sp <nodes> <arcs>'"},
        {"c only a comment\n\n", goodCo, "gr", ": no problem line 'p sp <nodes> <arcs>'"},
        {"p sp 2\n", goodCo, "gr", ":1: expected 'p sp <nodes> <arcs>'"},
        {"p aux 2 1\n", goodCo, "gr", ":1: expected 'p sp <nodes> <arcs>'"},
        {"p sp 2 1 9\n", goodCo, "gr", ":1: expected 'p sp <nodes> <arcs>'"},
        {"p sp -2 1\n", goodCo, "gr", ":1: expected 'p sp <nodes> <arcs>'"},
        {"p sp 4294967295 0\n", goodCo, "gr",
         ":1: 4294967295 nodes, more than the 4294967294 that 32-bit ids allow"},
        {"p sp 2 1\np sp 2 1\n", goodCo, "gr", ":2: a second problem line (the first is line 1)"},
        {"a 1 2 5\np sp 2 1\n", goodCo, "gr", ":1: an arc before the problem line"},
        {"p sp 2 1\nc\na 1 2\n", goodCo, "gr", ":3: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 x5\n", goodCo, "gr", ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 5.5\n", goodCo, "gr", ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 -5\n", goodCo, "gr", ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 5 6\n", goodCo, "gr", ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 +5\n", goodCo, "gr", ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 18446744073709551616\n", goodCo, "gr",
         ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 99999999999999999999\n", goodCo, "gr",
         ":2: expected 'a <tail> <head> <weight>'"},
        {"p sp 2 1\na 1 2 18446744073709551615\n", goodCo, "gr",
         ":2: weight 18446744073709551615 is more than 2147483647, the most a path may weigh for "
         "the searches to sum it exactly"},
        {"p sp 2 1\na 0 2 5\n", goodCo, "gr", ":2: node 0 is not in 1..2"},
        {"p sp 2 1\na 1 3 5\n", goodCo, "gr", ":2: node 3 is not in 1..2"},
        {"p sp 2 1\na 1 2 4294967296\n", goodCo, "gr",
         ":2: weight 4294967296 is more than 2147483647, the most a path may weigh for the "
         "searches to sum it exactly"},
        {"p sp 3 4\na 1 2 4000000000\na 2 3 1000000000\n", goodCo, "gr",
         ":2: weight 4000000000 is more than 2147483647, the most a path may weigh for the "
         "searches to sum it exactly"},
        {"p sp 2 1\na 1 2 2147483648\n", goodCo, "gr",
         ":2: weight 2147483648 is more than 2147483647, the most a path may weigh for the "
         "searches to sum it exactly"},
        {"p sp 2 1\na 1 2 0\n", goodCo, "gr", ":2: weight 0; every arc must weigh at least 1"},
        {"p sp 2 1\na 1 2 5\na 2 1 5\n", goodCo, "gr",
         ":3: more arcs than the 1 of the problem line"},
        {"p sp 2 2\na 1 2 5\n", goodCo, "gr", ": 1 arcs, but the problem line (line 1) says 2"},
        {"p sp 2 1\ne 1 2\n", goodCo, "gr", ":2: unknown line type 'e' (expected c, p or a)"},
        // The file's bytes are shown escaped, never sent to the terminal.
        {"p sp 2 1\n\x1b]0;owned\a 1 2\n", goodCo, "gr",
         ":2: unknown line type '\\x1b]0;owned\\x07' (expected c, p or a)"},
        {goodGr, "", "co", ": no problem line 'p aux sp co <nodes>'"},
        {goodGr, "p aux sp co\n", "co", ":1: expected 'p aux sp co <nodes>'"},
        {goodGr, "p aux sp co 3\n", "co", ":1: 3 nodes, but the graph has 2"},
        {goodGr, "v 1 0 0\n", "co", ":1: a node before the problem line"},
        {goodGr, "p aux sp co 2\nv 1 0\n", "co", ":2: expected 'v <id> <x> <y>'"},
        {goodGr, "p aux sp co 2\nv 1 0 0.5\n", "co", ":2: expected 'v <id> <x> <y>'"},
        {goodGr, "p aux sp co 2\nv 1 -9223372036854775809 0\n", "co",
         ":2: expected 'v <id> <x> <y>'"},
        {goodGr, "p aux sp co 2\nv 1 -9223372036854775808 0\n", "co",
         ":2: coordinates -9223372036854775808 0 are not a longitude and latitude in millionths "
         "of a degree"},
        {goodGr, "p aux sp co 2\nv 1 - 0\n", "co", ":2: expected 'v <id> <x> <y>'"},
        {goodGr, "p aux sp co 2\nv 3 0 0\n", "co", ":2: node 3 is not in 1..2"},
        {goodGr, "p aux sp co 2\nv 1 0 0\nv 1 0 0\n", "co", ":3: node 1 has coordinates already"},
        {goodGr, "p aux sp co 2\nv 1 180000001 0\n", "co",
         ":2: coordinates 180000001 0 are not a longitude and latitude in millionths of a degree"},
        {goodGr, "p aux sp co 2\nv 1 0 -90000001\n", "co",
         ":2: coordinates 0 -90000001 are not a longitude and latitude in millionths of a degree"},
        {goodGr, "p aux sp co 2\nv 2 0 0\n", "co", ": node 1 has no coordinates"},
        {goodGr, "p aux sp co 2\nv 1 0 0\nv 2 0 0\nx\n", "co",
         ":4: unknown line type 'x' (expected c, p or v)"},
        {"p sp 100 0\n", "p aux sp co 100\n", "co",
         ":1: the file's 16 bytes cannot hold the 100 nodes of the graph"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.gr + " / " + test.co);
        const std::string gr = write("bad.gr", test.gr);
        const std::string co = write("bad.co", test.co);
        Graph::ArcList arcs;
        // A marker entry, which a refused read must not clear or replace.
        arcs.positions = {{1.0, 2.0}};
        std::string error;
        EXPECT_FALSE(Import::readDIMACS(gr, co, {}, arcs, error));
        // The message must begin with the path of the file at fault, so a fault in one file
        // reported against the other also fails.
        EXPECT_EQ((std::string(test.file) == "gr" ? gr : co) + test.message, error);
        // A refused read leaves the caller's list as it was.
        EXPECT_EQ(1u, arcs.positions.size());
    }
}

// Weights that each fit but whose paths the searches could not sum exactly,
// and arcs of no weight (on which Dijkstra, A* and the hierarchies reported
// routes of 20 and 3.6 km as equally fast), are refused by the loader.
TEST_F(DIMACSTest, LoaderRefusesPathsBeyondExactSumsAndArcsOfNoWeight) {
    // Three nodes in a row, shared by the cases below.
    const std::string co = "p aux sp co 3\nv 1 0 0\nv 2 1000 0\nv 3 2000 0\n";
    struct Case {
        const char* name;
        std::string gr;
        std::string message; // after the .gr file's name
    };
    const std::vector<Case> cases = {
        {"a path of 3e9 ms",
         "p sp 3 4\na 1 2 2000000000\na 2 1 2000000000\na 2 3 1000000000\na 3 2 1000000000\n",
         ": arcs of a travel time (ms) of up to 2000000000 and shortest paths bounded by "
         "5000000000: together beyond 2147483647, the most the searches sum exactly"},
        {"a path of 4e9 and 1e9 ms",
         "p sp 3 4\na 1 2 4000000000\na 2 1 4000000000\na 2 3 1000000000\na 3 2 1000000000\n",
         ":2: weight 4000000000 is more than 2147483647, the most a path may weigh for the "
         "searches to sum it exactly"},
        {"every weight 0", "p sp 3 4\na 1 2 0\na 2 1 0\na 2 3 0\na 3 2 0\n",
         ":2: weight 0; every arc must weigh at least 1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string gr = write("paths.gr", test.gr);
        // The loader is given only the .gr path, so the coordinates are stored under the matching
        // name beside it.
        write("paths.co", co);
        Import::LoadedRoadGraph loaded;
        std::string error;
        EXPECT_FALSE(Import::loadRoadGraph(gr, {}, loaded, error));
        EXPECT_EQ(gr + test.message, error);
    }
    // Two nodes: the path there and back is the bound; with the arc there
    // counted once more it is just within 2^31 - 1, or just beyond.
    write("pair.co", "p aux sp co 2\nv 1 0 0\nv 2 1000 0\n");
    // With weights w and 1 the way there and back is w + 1, and one more arc of w makes 2w + 1.
    // For w = 1073741823 that is exactly 2147483647 and accepted; for 1073741824 it is 2147483649
    // and refused.
    for (const auto& [weight, accepted] :
         std::vector<std::pair<std::string, bool>>{{"1073741823", true}, {"1073741824", false}}) {
        const std::string gr = write("pair.gr", "p sp 2 2\na 1 2 " + weight + "\na 2 1 1\n");
        Import::LoadedRoadGraph loaded;
        std::string error;
        EXPECT_EQ(Import::loadRoadGraph(gr, {}, loaded, error), accepted) << weight << error;
    }
}

// Fields may be separated by tabs or several spaces, and a carriage return before the line break
// is not part of the last field. The weight has more digits than 2^64 - 1 but equals 5, so
// overflow must be judged by value and not by length. A coordinate of -0 is a number, unlike the
// lone minus sign refused among the malformed lines.
TEST_F(DIMACSTest, AcceptsBlankLinesCarriageReturnsLeadingZerosAndNoFinalLineBreak) {
    const std::string gr =
        write("crlf.gr", "c comment\r\np sp 2 1\r\n\r\na\t1  2 000000000000000000000005\r\n");
    const std::string co = write("crlf.co", "p aux sp co 2\r\nv 1 -0 0\r\nv 2 1000 -1000");
    Graph::ArcList arcs;
    std::string error;
    ASSERT_TRUE(Import::readDIMACS(gr, co, {}, arcs, error)) << error;
    // One arc also shows that the blank line was skipped and not taken for a malformed one.
    ASSERT_EQ(1u, arcs.arcs.size());
    EXPECT_EQ(5u, arcs.arcs[0].travelTimeInMs);
    EXPECT_EQ(-0.001, arcs.positions[1].latitude);
}

// The order of the checks shows in the messages: a missing .gr is named before the .co, which is
// missing as well, and a speed of 0 is reported although the .co does not exist. The speed matters
// only when the file holds lengths, since times are then divided by it.
TEST_F(DIMACSTest, MissingFilesAndBadSpeedAreNamed) {
    // One string serves all the calls, so the exact comparisons also show that each failure
    // replaces the previous text and does not append to it.
    std::string error;
    Graph::ArcList arcs;
    EXPECT_FALSE(Import::readDIMACS(folder + "/none.gr", folder + "/none.co", {}, arcs, error));
    EXPECT_EQ(folder + "/none.gr: cannot open: No such file or directory", error);
    const std::string gr = write("road.gr", fixtureGraph);
    EXPECT_FALSE(Import::readDIMACS(gr, folder + "/none.co", {}, arcs, error));
    EXPECT_EQ(folder + "/none.co: cannot open: No such file or directory", error);
    EXPECT_FALSE(Import::readDIMACS(gr, folder + "/none.co", {Metric::Length, 0.0}, arcs, error));
    EXPECT_EQ(gr + ": travel times need a positive speed, not 0.000000 km/h", error);
    // The folder "no" does not exist. Writing starts with a temporary file beside the target, so
    // that is the step that fails, and the message names the .gr path that was asked for.
    EXPECT_FALSE(Import::writeDIMACS(Graph::RoadGraph(), Metric::Length, folder + "/no/x.gr",
                                     folder + "/no/x.co", error));
    EXPECT_EQ(folder + "/no/x.gr: cannot create a temporary file beside it: No such file or "
                       "directory",
              error);
}

} // namespace
