/*
 * Round-trip tests for writing a road network as OSM data: an arc list goes to a temporary file,
 * the importer reads it back, and the result is compared with what went in. Helpers build a
 * repeatable grid of streets, derive arc lengths from node positions and sort arcs so that their
 * order in the import does not matter. A prebuilt graph takes the same path, and a file that
 * cannot be created must give an error message.
 */
#include "Import/OSMWriter.h"
#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/OSMImport.h"
#include "OSMFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Arc = Graph::ArcList::Arc;

// Tuples compare by tail, head, length and time, so two lists match when they hold the same arcs
// in whatever order. Duplicates stay in, so a lost or doubled parallel arc shows up as a
// difference.
std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>
sortedArcs(const Graph::ArcList& arcList) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> arcs;
    for (const Arc& arc : arcList.arcs)
        arcs.emplace_back(arc.tail, arc.head, arc.lengthInCm, arc.travelTimeInMs);
    std::sort(arcs.begin(), arcs.end());
    return arcs;
}

// Both indices must lie within the positions, which is why callers fill these before they add
// arcs.
std::uint32_t lengthInCm(const Graph::ArcList& arcList, std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(
        std::lround(Geometry::haversineDistanceInCm(arcList.positions[a], arcList.positions[b])));
}

// A road-like arc list: positions on OSM's 1e-7 degree grid, lengths from
// them, and travel times of every kind the writer must reproduce: class
// speeds, odd speeds, one-way and two-way streets, paths through a node
// where the kind changes, an arc without time, an arc without length,
// parallel arcs.
Graph::ArcList roadLikeArcs() {
    // The fixed seed yields the same random numbers on each run, so a failure can be repeated.
    std::mt19937 random(11);
    Graph::ArcList arcList;
    const int side = 30;
    // Rows are 0.001 degrees apart and the random shift stays below 0.0001, so neighbouring nodes
    // cannot coincide.
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            arcList.positions.emplace_back(
                std::round((43.7 + row * 0.001 + (random() % 100) * 1e-6) * 1e7) / 1e7,
                std::round((7.4 + column * 0.0013 + (random() % 100) * 1e-6) * 1e7) / 1e7);
    const double speeds[] = {30, 30, 30, 50, 120, 15, 7.3, 33.333, 1000};
    auto add = [&](std::uint32_t a, std::uint32_t b, bool twoWay, double speed) {
        const std::uint32_t length = lengthInCm(arcList, a, b);
        // The factor 36 turns centimetres and km/h into milliseconds: 1000 cm at 30 km/h take 1000
        // * 36 / 30 = 1200 ms.
        const std::uint32_t time = static_cast<std::uint32_t>(std::lround(length * 36.0 / speed));
        arcList.arcs.push_back({a, b, length, time});
        if (twoWay)
            arcList.arcs.push_back({b, a, length, time});
    };
    for (std::uint32_t row = 0; row < side; ++row)
        for (std::uint32_t column = 0; column < side; ++column) {
            const std::uint32_t v = row * side + column;
            // The speed changes between patches of three rows by four columns, so straight streets
            // run through nodes where it switches. Row 15, column 12 gives 5 + 3 = 8, the last
            // entry, 1000.
            const double speed = speeds[(row / 3 + column / 4) % 9];
            if (column + 1 < side)
                add(v, v + 1, random() % 4 != 0, speed);
            if (row + 1 < side)
                add(v, v + side, random() % 5 != 0, row % 10 == 0 ? 120 : speed);
        }
    // Times no speed of a class gives, one without time, a parallel arc.
    arcList.arcs.push_back({0, 1, lengthInCm(arcList, 0, 1), 1});
    // The grid already has a timed arc from 1 to 2, so this one is parallel to it.
    arcList.arcs.push_back({1, 2, lengthInCm(arcList, 1, 2), 0});
    arcList.arcs.push_back({2, 3, lengthInCm(arcList, 2, 3), 987654321});
    arcList.arcs.push_back({5, 6, lengthInCm(arcList, 5, 6), 7777});
    // Together with the grid's own arc this makes three from 5 to 6 of equal length; the time
    // tells them apart.
    arcList.arcs.push_back({5, 6, lengthInCm(arcList, 5, 6), 8888});
    return arcList;
}

TEST(OSMWriter, ImportGivesBackTheArcs) {
    const Graph::ArcList original = roadLikeArcs();
    TemporaryFolder folder;
    // A failed ASSERT leaves the whole test, so the remaining formats are then not tried.
    for (const char* name : {"grid.osm.pbf", "grid.osm", "grid.osm.gz"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(Import::writeOSM(folder.file(name), original, error)) << error;
        Graph::ArcList imported;
        Import::OSMImportReport report;
        ASSERT_TRUE(Import::importOSM(folder.file(name), imported, error, {}, &report)) << error;
        // The sizes must agree before the loop indexes both lists with the same v.
        ASSERT_EQ(imported.positions.size(), original.positions.size());
        for (std::size_t v = 0; v < original.positions.size(); ++v) {
            ASSERT_EQ(imported.positions[v].latitude, original.positions[v].latitude) << v;
            ASSERT_EQ(imported.positions[v].longitude, original.positions[v].longitude) << v;
        }
        // The arc without time reads back taking 1 ms: no imported arc weighs
        // nothing.
        Graph::ArcList expected = original;
        for (Graph::ArcList::Arc& arc : expected.arcs)
            arc.travelTimeInMs = std::max<std::uint32_t>(1, arc.travelTimeInMs);
        EXPECT_EQ(sortedArcs(imported), sortedArcs(expected));
        // Arcs are chained into ways, not written one per way.
        EXPECT_LT(report.routableWays * 3, original.arcs.size());
    }
}

// A built graph writes the same as its arcs.
TEST(OSMWriter, RoadGraph) {
    Graph::RoadGraphArrays arrays;
    // Arcs of node v are those from firstOut[v] up to firstOut[v + 1]: node 0 has arcs 0 and 1,
    // nodes 1 and 2 one each. The reverse arrays list incoming arcs the same way, and reverseArc
    // gives the forward index: the first entry, 1 to 0, is forward arc 2.
    arrays.firstOut = {0, 2, 3, 4};
    arrays.head = {1, 2, 0, 0};
    arrays.lengthInCm = {0, 0, 0, 0};
    arrays.travelTimeInMs = {0, 0, 0, 0};
    arrays.reverseFirstOut = {0, 2, 3, 4};
    arrays.reverseTail = {1, 2, 0, 0};
    arrays.reverseArc = {2, 3, 0, 1};
    std::vector<Geometry::Point> positions = {{43.73, 7.42}, {43.731, 7.42}, {43.731, 7.4215}};
    Graph::ArcList arcList;
    arcList.positions = positions;
    const std::uint32_t tails[] = {0, 0, 1, 2};
    for (std::size_t a = 0; a < arrays.head.size(); ++a) {
        arrays.lengthInCm[a] = lengthInCm(arcList, tails[a], arrays.head[a]);
        // Adding the arc index gives the two directions of a street different times: arcs 0 and 2
        // join the same nodes, yet differ by 2 ms.
        arrays.travelTimeInMs[a] = arrays.lengthInCm[a] / 5 + static_cast<std::uint32_t>(a);
        arcList.arcs.push_back(
            {tails[a], arrays.head[a], arrays.lengthInCm[a], arrays.travelTimeInMs[a]});
    }
    const Graph::RoadGraph graph(arrays, positions);

    TemporaryFolder folder;
    std::string error;
    ASSERT_TRUE(Import::writeOSM(folder.file("graph.osm.pbf"), graph, error)) << error;
    Graph::ArcList imported;
    ASSERT_TRUE(Import::importOSM(folder.file("graph.osm.pbf"), imported, error)) << error;
    EXPECT_EQ(sortedArcs(imported), sortedArcs(arcList));
}

TEST(OSMWriter, UnwritableFileIsRefused) {
    Graph::ArcList arcList = roadLikeArcs();
    std::string error;
    const std::string file = "/nonexistent-folder/graph.osm.pbf";
    EXPECT_FALSE(Import::writeOSM(file, arcList, error));
    // Searching backwards from position 0 can match only at the start, so the message has to begin
    // with the file name.
    EXPECT_EQ(error.rfind(file + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

} // namespace
