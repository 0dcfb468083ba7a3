/*
 * Tests the OSM import from tags to finished graph: which ways become arcs, in which direction,
 * and at what length and time. Most tests build a small document, write it to a temporary folder,
 * import it and map the result back to OSM ids by position before comparing. Many repeat this for
 * both entries of readings, so one-pass and two-pass reading must agree. Later tests pass the arcs
 * on to the graph builder or the loader, and the last pins counts, lengths and file bytes for a
 * real extract.
 */
#include "Import/OSMImport.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/CarProfile.h"
#include "Import/RoadGraphLoader.h"
#include "OSMFixture.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <xxhash.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Segment 1-2 runs 11132 cm north, 2-3 12066 cm north-east, 3-4 20601 cm.
const std::vector<OSMNode> nodes = {
    {1, 43.7300, 7.4200}, {2, 43.7310, 7.4200}, {3, 43.7310, 7.4215}, {4, 43.7325, 7.4230}};

// The counter gives each way in the test program its own id, also when several ways go into one
// document. Without refs the way runs 1-2-3, the path whose lengths along() and against() assume.
std::string way(const std::string& tags, const std::vector<int>& refs = {1, 2, 3}) {
    static int id = 0;
    std::string text = "  <way id=\"" + std::to_string(++id) + "\">\n";
    for (int ref : refs)
        text += "    <nd ref=\"" + std::to_string(ref) + "\"/>\n";
    return text + tags + "  </way>\n";
}

// Key and value go into the XML unescaped, so they must not hold quotes, ampersands or angle
// brackets.
std::string tag(const std::string& key, const std::string& value) {
    return "    <tag k=\"" + key + "\" v=\"" + value + "\"/>\n";
}

// One document and what its import must give. The expected nodes are listed in ascending order,
// because the test sorts only the imported ids; the arcs may come in any order, as both sides are
// sorted.
struct ProfileCase {
    const char* name;
    std::string ways;
    std::vector<std::int64_t> nodes;
    std::vector<OSMArc> arcs;
};

// Arcs along and against way 1-2-3 at the times of one speed.
std::vector<OSMArc> along(std::uint32_t time12, std::uint32_t time23) {
    // A time in ms is the length in cm times 36 over the speed in km/h, rounded to the nearest:
    // 11132 * 36 / 30 = 13358.4 gives 13358, and at 120 km/h 3339.6 gives 3340.
    return {{1, 2, 11132, time12}, {2, 3, 12066, time23}};
}
std::vector<OSMArc> against(std::uint32_t time12, std::uint32_t time23) {
    // Only the ends are swapped. The first arc is still segment 1-2, so the times are passed in
    // the same order as to along().
    return {{2, 1, 11132, time12}, {3, 2, 12066, time23}};
}
// A two-way street is one arc per direction and segment, four in all for way 1-2-3, with equal
// weights both ways.
std::vector<OSMArc> both(std::uint32_t time12, std::uint32_t time23) {
    std::vector<OSMArc> arcs = along(time12, time23);
    for (const OSMArc& arc : against(time12, time23))
        arcs.push_back(arc);
    return arcs;
}

// These strings must stay above profileCases, which reads them while it is being initialised;
// objects at namespace scope in one file are initialised in the order of their definitions.
const std::string residential = tag("highway", "residential");
const std::string motorway = tag("highway", "motorway");

// Times at 30 km/h (residential), 120 (motorway), 60 (motorway_link).
const std::vector<ProfileCase> profileCases = {
    {"two-way", way(residential), {1, 2, 3}, both(13358, 14479)},
    {"oneway=yes", way(residential + tag("oneway", "yes")), {1, 2, 3}, along(13358, 14479)},
    {"oneway=true", way(residential + tag("oneway", "true")), {1, 2, 3}, along(13358, 14479)},
    {"oneway=1", way(residential + tag("oneway", "1")), {1, 2, 3}, along(13358, 14479)},
    {"oneway=-1", way(residential + tag("oneway", "-1")), {1, 2, 3}, against(13358, 14479)},
    {"oneway=no", way(residential + tag("oneway", "no")), {1, 2, 3}, both(13358, 14479)},
    {"oneway=reversible is no direction",
     way(residential + tag("oneway", "reversible")),
     {1, 2, 3},
     both(13358, 14479)},
    {"motorway implies oneway", way(motorway), {1, 2, 3}, along(3340, 3620)},
    {"motorway_link implies oneway",
     way(tag("highway", "motorway_link")),
     {1, 2, 3},
     along(6679, 7240)},
    {"motorway with oneway=no", way(motorway + tag("oneway", "no")), {1, 2, 3}, both(3340, 3620)},
    {"motorway with oneway=-1",
     way(motorway + tag("oneway", "-1")),
     {1, 2, 3},
     against(3340, 3620)},
    {"roundabout implies oneway",
     way(residential + tag("junction", "roundabout")),
     {1, 2, 3},
     along(13358, 14479)},
    {"circular implies oneway",
     way(residential + tag("junction", "circular")),
     {1, 2, 3},
     along(13358, 14479)},
    {"roundabout with oneway=no",
     way(residential + tag("junction", "roundabout") + tag("oneway", "no")),
     {1, 2, 3},
     both(13358, 14479)},
    {"maxspeed number", way(residential + tag("maxspeed", "50")), {1, 2, 3}, both(8015, 8688)},
    {"maxspeed decimal", way(residential + tag("maxspeed", "7.5")), {1, 2, 3}, both(53434, 57917)},
    {"maxspeed mph", way(residential + tag("maxspeed", "30 mph")), {1, 2, 3}, both(8301, 8997)},
    {"maxspeed overrides motorway",
     way(motorway + tag("maxspeed", "50")),
     {1, 2, 3},
     along(8015, 8688)},
    {"maxspeed zone falls back",
     way(residential + tag("maxspeed", "DE:urban")),
     {1, 2, 3},
     both(13358, 14479)},
    {"maxspeed list falls back",
     way(residential + tag("maxspeed", "50;30")),
     {1, 2, 3},
     both(13358, 14479)},
    {"maxspeed 0 falls back",
     way(residential + tag("maxspeed", "0")),
     {1, 2, 3},
     both(13358, 14479)},
    {"maxspeed none falls back",
     way(residential + tag("maxspeed", "none")),
     {1, 2, 3},
     both(13358, 14479)},
    {"maxspeed km/h unit falls back",
     way(residential + tag("maxspeed", "50 km/h")),
     {1, 2, 3},
     both(13358, 14479)},
    // Excluded ways leave neither arcs nor nodes: only way 3-4 remains.
    {"access=no",
     way(residential + tag("access", "no")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"access=private",
     way(residential + tag("access", "private")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"motor_vehicle=no",
     way(residential + tag("motor_vehicle", "no")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"motor_vehicle=private",
     way(residential + tag("motor_vehicle", "private")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"motorcar=no",
     way(residential + tag("motorcar", "no")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"motorcar=private",
     way(residential + tag("motorcar", "private")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"area=yes",
     way(residential + tag("area", "yes")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"footway is no road",
     way(tag("highway", "footway")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"no highway tag",
     way(tag("building", "yes")) + way(residential, {3, 4}),
     {3, 4},
     {{3, 4, 20601, 24721}, {4, 3, 20601, 24721}}},
    {"access=yes and area=no stay",
     way(residential + tag("access", "yes") + tag("area", "no")),
     {1, 2, 3},
     both(13358, 14479)},
    // Shared node 3 joins two ways into one graph node.
    {"ways share nodes",
     way(residential) + way(motorway, {3, 4}),
     {1, 2, 3, 4},
     [] {
         // The lambda is called on the spot to add one arc to the four of way 1-2-3. Way 3-4 is a
         // motorway and so one-way: there is 3->4 at 20601 * 36 / 120 = 6180.3, hence 6180 ms, but
         // no 4->3.
         std::vector<OSMArc> arcs = both(13358, 14479);
         arcs.push_back({3, 4, 20601, 6180});
         return arcs;
     }()},
    // A way's repeated node gives a loop, which the graph builder drops; like
    // any arc between nodes at one position it weighs 1 cm and 1 ms.
    {"repeated node",
     way(residential + tag("oneway", "yes"), {1, 2, 2}),
     {1, 2},
     {{1, 2, 11132, 13358}, {2, 2, 1, 1}}},
};

// Small files are read once, large ones twice; each test runs both ways.
struct Reading {
    // A test may tell the readings apart by this pointer, so each entry needs its own string.
    const char* name;
    Import::OSMImportOptions options;
};
// The limit forces the choice whatever the size of the file: no file is larger than UINT64_MAX
// bytes, and any file with content is larger than 0. The small test documents would otherwise not
// be sure to go through both ways of reading.
const std::vector<Reading> readings = [] {
    Reading once{"read once", {}};
    once.options.maxBytesToReadOnce = UINT64_MAX;
    Reading twice{"read twice", {}};
    twice.options.maxBytesToReadOnce = 0;
    return std::vector<Reading>{once, twice};
}();

// Takes its argument by value, so the caller's list keeps its order. Sorting uses OSMArc's
// operator<, the same order as sortedOSMArcs gives, which lets the two be compared element by
// element.
std::vector<OSMArc> sorted(std::vector<OSMArc> arcs) {
    std::sort(arcs.begin(), arcs.end());
    return arcs;
}

// The overload for ids is used where a test cares which nodes are present but not how they are
// numbered.
std::vector<std::int64_t> sorted(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs each profile case under both readings. A failed import ends the test, since nothing after
// it could be checked, while a wrong node or arc is reported and the next case still runs.
TEST(OSMImport, CarProfileRules) {
    TemporaryFolder folder;
    for (const auto& [reading, options] : readings)
        for (const ProfileCase& test : profileCases) {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(reading);
            // The document holds all four nodes in each case, so a node missing from the result
            // was left out because no accepted way uses it.
            const std::string file = folder.write("case.osm", osmXML(nodes, test.ways));
            Graph::ArcList arcList;
            std::string error;
            Import::OSMImportReport report;
            ASSERT_TRUE(Import::importOSM(file, arcList, error, options, &report)) << error;
            // Entry i is the OSM id of graph node i. The node check and the arc check below both
            // depend on this table.
            const std::vector<std::int64_t> ids = osmIdsOf(arcList, nodes);
            EXPECT_EQ(sorted(ids), test.nodes);
            // Nodes are numbered in the order of their OSM ids.
            EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
            EXPECT_EQ(sortedOSMArcs(arcList, ids), sorted(test.arcs));
            // The cases refer only to nodes 1 to 4, which are all in the document, so no segment
            // may be lost.
            EXPECT_EQ(report.skippedSegments, 0u);
        }
}

// Each class's default speed, seen in the time of segment 1-2 (11132 cm).
TEST(OSMImport, DefaultSpeedOfEachClass) {
    // Dividing back gives the speeds: 4008 ms for trunk is 100 km/h (11132 * 36 / 100 = 4007.5),
    // and 40075 ms for living_street is 10 km/h. Both motorway classes are one-way already; the
    // tag added below makes the others so too.
    const std::vector<std::pair<const char*, std::uint32_t>> timeOfClass = {
        {"motorway", 3340},       {"motorway_link", 6679},   {"trunk", 4008},
        {"trunk_link", 8015},     {"primary", 5009},         {"primary_link", 10019},
        {"secondary", 5725},      {"secondary_link", 11450}, {"tertiary", 6679},
        {"tertiary_link", 13358}, {"unclassified", 10019},   {"residential", 13358},
        {"living_street", 40075}, {"service", 26717}};
    TemporaryFolder folder;
    for (const auto& [highway, time] : timeOfClass) {
        SCOPED_TRACE(highway);
        const std::string file = folder.write(
            "class.osm",
            osmXML(nodes, way(tag("highway", highway) + tag("oneway", "yes"), {1, 2})));
        Graph::ArcList arcList;
        std::string error;
        ASSERT_TRUE(Import::importOSM(file, arcList, error)) << error;
        // A single one-way segment gives a single arc. This has to stop the test on failure,
        // because the next lines read arcs[0].
        ASSERT_EQ(arcList.arcs.size(), 1u);
        EXPECT_EQ(arcList.arcs[0].lengthInCm, 11132u);
        EXPECT_EQ(arcList.arcs[0].travelTimeInMs, time);
    }
}

TEST(OSMImport, MaxspeedForms) {
    // A bare number is in km/h, and one followed by a space and mph is converted at 1.609344 km to
    // the mile, so 30 mph is 48.28032 km/h.
    const std::vector<std::pair<const char*, double>> valid = {{"50", 50.0},
                                                               {"7.5", 7.5},
                                                               {"130", 130.0},
                                                               {"30 mph", 30 * 1.609344},
                                                               {"2.5 mph", 2.5 * 1.609344}};
    for (const auto& [text, speed] : valid) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Import::parseMaxspeedInKmh(text).has_value());
        EXPECT_DOUBLE_EQ(*Import::parseMaxspeedInKmh(text), speed);
    }
    // The form is strict: digits with an optional fraction, then nothing or exactly " mph" in
    // lower case. Signs, exponents, a leading point and stray spaces are refused, and so is zero,
    // which would give no finite travel time. A refused value makes the profile fall back to the
    // default speed of the road's class.
    for (const char* text : {"",      "none", "signals", "walk", "DE:urban", "50;30", "50 km/h",
                             "50mph", "mph",  " mph",    "0",    "0 mph",    "-30",   "+30",
                             ".5",    "1e2",  "50 ",     " 50",  "nan",      "inf",   "30 MPH"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Import::parseMaxspeedInKmh(text).has_value());
    }
    // A null pointer counts as no value, like the empty string.
    EXPECT_FALSE(Import::parseMaxspeedInKmh(nullptr).has_value());
}

// Extracts cut ways at their border: segments with an end outside the file
// are skipped and counted; the rest of the way stays.
TEST(OSMImport, MissingNodesSkipTheirSegments) {
    TemporaryFolder folder;
    // Nodes 97, 98 and 99 are not in the document. The first way loses its middle, the second both
    // of its ends.
    const std::string file = folder.write(
        "cut.osm", osmXML(nodes, way(residential + tag("oneway", "yes"), {1, 2, 99, 3, 4}) +
                                     way(residential, {98, 97})));
    for (const auto& [reading, options] : readings) {
        SCOPED_TRACE(reading);
        Graph::ArcList arcList;
        std::string error;
        Import::OSMImportReport report;
        ASSERT_TRUE(Import::importOSM(file, arcList, error, options, &report)) << error;
        const std::vector<std::int64_t> ids = osmIdsOf(arcList, nodes);
        // Ids without a position in the file must not turn into graph nodes.
        EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
        // The gap is not bridged: nodes 2 and 3 are both present, but the way passes through 99
        // between them, so there is no arc 2->3.
        EXPECT_EQ(sortedOSMArcs(arcList, ids),
                  (std::vector<OSMArc>{{1, 2, 11132, 13358}, {3, 4, 20601, 24721}}));
        // The missing nodes are 99, 98 and 97, each counted once although 99 ends two segments.
        EXPECT_EQ(report.missingNodes, 3u);
        // The skipped segments are 2-99, 99-3 and 98-97.
        EXPECT_EQ(report.skippedSegments, 3u);
        // Being routable depends on the tags alone: the second way counts although it leaves no
        // arc.
        EXPECT_EQ(report.routableWays, 2u);
        EXPECT_EQ(report.waysRead, 2u);
        EXPECT_EQ(report.nodesRead, 4u);
    }
}

// Node ids need not be sorted nor positive (editors save new objects with
// negative ids), and ways may come before their nodes.
TEST(OSMImport, UnsortedAndNegativeIds) {
    // The positions are those of nodes 1 to 4 under new ids: -7 stands for 1, -3 for 2, 9 for 3
    // and 40 for 4. The way therefore has the known lengths 11132, 12066 and 20601 cm.
    const std::vector<OSMNode> shuffled = {
        {40, 43.7325, 7.4230}, {-7, 43.7300, 7.4200}, {9, 43.7310, 7.4215}, {-3, 43.7310, 7.4200}};
    const std::string document =
        osmXML(shuffled, way(residential + tag("oneway", "yes"), {-7, -3, 9, 40}));
    // The same document with its way moved to the front.
    const std::size_t nodesBegin = document.find("  <node");
    // osmXML writes all nodes before the ways, so the text from nodesBegin to wayBegin is exactly
    // the nodes, and from wayBegin to wayEnd exactly the way. Swapping the two pieces keeps the
    // document well formed.
    const std::size_t wayBegin = document.find("  <way");
    const std::size_t wayEnd = document.find("</osm>");
    const std::string wayFirst = document.substr(0, nodesBegin) +
                                 document.substr(wayBegin, wayEnd - wayBegin) +
                                 document.substr(nodesBegin, wayBegin - nodesBegin) + "</osm>\n";
    TemporaryFolder folder;
    for (const auto& [reading, options] : readings)
        for (const std::string& content : {document, wayFirst}) {
            SCOPED_TRACE(reading);
            SCOPED_TRACE(content);
            const std::string file = folder.write("shuffled.osm", content);
            Graph::ArcList arcList;
            std::string error;
            ASSERT_TRUE(Import::importOSM(file, arcList, error, options)) << error;
            const std::vector<std::int64_t> ids = osmIdsOf(arcList, shuffled);
            // Sorted before comparing, so this test does not fix how negative ids are numbered.
            EXPECT_EQ(sorted(ids), (std::vector<std::int64_t>{-7, -3, 9, 40}));
            EXPECT_EQ(sortedOSMArcs(arcList, ids),
                      (std::vector<OSMArc>{
                          {-7, -3, 11132, 13358}, {-3, 9, 12066, 14479}, {9, 40, 20601, 24721}}));
        }
}

// Binary mode keeps each byte as it is, which the size and hash checks need. A file that cannot be
// opened gives an empty string instead of an error, so callers check the size.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string gzip(const std::string& text) {
    // compressBound allows for zlib's own short wrapper; the 32 extra bytes leave room for the
    // longer gzip header and trailer.
    uLongf size = compressBound(text.size()) + 32;
    std::string out(size, '\0');
    z_stream stream{};
    // Window bits of 15 choose the full 32 KB window, and adding 16 asks zlib for a gzip wrapper
    // instead of its own.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One call is enough because all of the input is given and the output buffer holds the worst
    // case; with less room, Z_FINISH would have to be repeated.
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes written. The count is
    // read before deflateEnd releases the stream's state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzip2(const std::string& text) {
    // bzip2 can make its input larger; one percent plus 600 bytes is the room its library asks for
    // to be sure that the result fits.
    unsigned int size = static_cast<unsigned int>(text.size() * 1.01 + 600);
    std::string out(size, '\0');
    // size goes in as the room available and comes back as the bytes written, which the resize
    // below relies on. The 9 selects the largest block size, 900 kB.
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                             static_cast<unsigned int>(text.size()), 9, 0, 0);
    out.resize(size);
    return out;
}

// The same document, plain and compressed, gives the same arcs.
TEST(OSMImport, CompressedXML) {
    const std::string xml = osmXML(nodes, way(residential) + way(motorway, {3, 4}));
    TemporaryFolder folder;
    // The ending of the name matters as well as the content: BadInputIsRefused shows the same kind
    // of XML refused under .txt and under .osm.bz2.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"plain.osm", xml}, {"zipped.osm.gz", gzip(xml)}, {"zipped.osm.bz2", bzip2(xml)}};
    // Four arcs of the residential way and the one-way motorway arc 3->4.
    std::vector<OSMArc> expected = both(13358, 14479);
    expected.push_back({3, 4, 20601, 6180});
    for (const auto& [reading, options] : readings)
        for (const auto& [name, content] : files) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(reading);
            Graph::ArcList arcList;
            std::string error;
            ASSERT_TRUE(Import::importOSM(folder.write(name, content), arcList, error, options))
                << error;
            EXPECT_EQ(sortedOSMArcs(arcList, osmIdsOf(arcList, nodes)), sorted(expected));
        }
}

// Every failure is one line that names the file, and leaves the caller's
// arc list as it was.
TEST(OSMImport, BadInputIsRefused) {
    TemporaryFolder folder;
    const std::string monaco = readFile(ORVANE_DATA_DIR "/monaco.osm.pbf");
    // readFile gives an empty string for a file it cannot open; without this check the truncated
    // case would then test an empty file instead of half an extract.
    ASSERT_GT(monaco.size(), 1000000u);
    const std::string xml = osmXML(nodes, way(residential));
    // Each case fails at a different stage: the format taken from the name, decompression,
    // parsing, or a document that reads well but has nothing to route on. The string that starts
    // with zero bytes is given its length of 11, since it would otherwise end at the first of
    // them.
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        // name, content, what the message says
        {"text.osm", "hello, world\n", "XML"},
        {"random.osm.pbf", std::string(5000, '\x7f'), "PBF"},
        // A blob header without a type (found by fuzz_osm_import).
        {"untyped.osm.pbf", std::string("\0\0\0\2\x18\5\0\0\0\0\0", 11), "invalid tag"},
        {"truncated.osm.pbf", monaco.substr(0, monaco.size() / 2), "unexpected EOF"},
        {"truncated.osm", xml.substr(0, xml.size() / 2), "XML"},
        {"truncated.osm.gz", gzip(xml).substr(0, gzip(xml).size() / 2), "gzip"},
        {"notbzip2.osm.bz2", xml, "bzip2"},
        {"empty.osm", "<osm version=\"0.6\"></osm>\n", "no routable way"},
        {"footways.osm", osmXML(nodes, way(tag("highway", "footway"))), "no routable way"},
        {"nowhere.osm", osmXML({}, way(residential)), "none of the 3 nodes"},
        {"unknown.txt", xml, "format"},
    };
    for (const auto& [reading, options] : readings)
        for (const auto& [name, content, said] : cases) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(reading);
            const std::string file = folder.write(name, content);
            Graph::ArcList arcList;
            // One position is put in beforehand, so that a failed import that clears or fills the
            // list shows up in the checks below.
            arcList.positions.resize(1);
            std::string error;
            EXPECT_FALSE(Import::importOSM(file, arcList, error, options));
            // rfind with position 0 can match only at the start, which makes this a test for the
            // prefix.
            EXPECT_EQ(error.rfind(file + ": ", 0), 0u) << error;
            // The search begins after the file name, because a name may hold the expected word
            // itself: notbzip2.osm.bz2 contains bzip2.
            EXPECT_NE(error.find(said, file.size()), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            EXPECT_EQ(arcList.positions.size(), 1u);
            EXPECT_TRUE(arcList.arcs.empty());
        }
    Graph::ArcList arcList;
    std::string error;
    // A file that does not exist is the one failure whose whole message is pinned, including the
    // system's own text for it.
    const std::string missing = folder.file("missing.osm.pbf");
    EXPECT_FALSE(Import::importOSM(missing, arcList, error));
    EXPECT_EQ(error, missing + ": Open failed for '" + missing + "': No such file or directory");
}

// The builder keeps the largest strongly connected component of an import:
// a one-way spur (4) and an island (5-6) go, unless all are kept.
TEST(OSMImport, ComponentFilter) {
    // Nodes 5 and 6 lie apart from the rest, and no way joins them to it. Node 4 can be reached
    // from 3, but its one-way street leaves no way back, so it is not strongly connected to 1-2-3
    // either.
    std::vector<OSMNode> withIsland = nodes;
    withIsland.push_back({5, 43.7400, 7.4300});
    withIsland.push_back({6, 43.7400, 7.4310});
    TemporaryFolder folder;
    const std::string file = folder.write(
        "island.osm",
        osmXML(withIsland, way(residential) + way(residential + tag("oneway", "yes"), {3, 4}) +
                               way(residential, {5, 6})));
    const std::vector<OSMArc> core = both(13358, 14479);
    std::vector<OSMArc> all = core;
    all.push_back({3, 4, 20601, 24721});
    // Segment 5-6 measures 8043 cm, and 8043 * 36 / 30 = 9651.6 gives 9652 ms.
    all.push_back({5, 6, 8043, 9652});
    all.push_back({6, 5, 8043, 9652});
    struct Case {
        bool keepAllComponents;
        std::vector<std::int64_t> nodes;
        std::vector<OSMArc> arcs;
        std::uint32_t droppedNodes;
        std::uint64_t droppedArcs;
    };
    // With the filter, nodes 4, 5 and 6 go, and with them the arcs 3->4, 5->6 and 6->5: three of
    // each. When all components are kept, both counts stay zero.
    for (const Case& test :
         {Case{false, {1, 2, 3}, core, 3, 3}, Case{true, {1, 2, 3, 4, 5, 6}, all, 0, 0}}) {
        SCOPED_TRACE(test.keepAllComponents);
        Graph::ArcList arcList;
        std::string error;
        // The import is repeated for each case because the builder below takes the arc list over
        // by move.
        ASSERT_TRUE(Import::importOSM(file, arcList, error)) << error;
        Graph::BuildReport report;
        const Graph::RoadGraph graph = Graph::buildRoadGraph(
            std::move(arcList), Graph::BuildOptions{test.keepAllComponents}, &report);
        // The graph is turned back into an arc list so that the fixture's helpers can read it. The
        // positions are taken from the graph too, since the builder may number its nodes
        // differently from the import.
        Graph::ArcList built;
        built.positions = graph.positions();
        // The arcs leaving a node are the indices from firstOut up to, but not including, endOut;
        // the same index picks the head and both weights.
        for (std::uint32_t tail = 0; tail < graph.numNodes(); ++tail)
            for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc)
                built.arcs.push_back({tail, graph.head(arc),
                                      graph.weights(Graph::Metric::Length)[arc],
                                      graph.weights(Graph::Metric::TravelTime)[arc]});
        const std::vector<std::int64_t> ids = osmIdsOf(built, withIsland);
        EXPECT_EQ(sorted(ids), test.nodes);
        EXPECT_EQ(sortedOSMArcs(built, ids), sorted(test.arcs));
        EXPECT_EQ(report.droppedNodes, test.droppedNodes);
        EXPECT_EQ(report.droppedArcs, test.droppedArcs);
    }
}

// A speed limit of half a thousandth of a km/h makes the 111 m between nodes 1
// and 2 take 801,504,000 ms, the loop through 3 more: each arc fits, but the
// searches could not sum the paths exactly, so the import is refused by name.
TEST(OSMImport, LoaderRefusesPathsBeyondExactSums) {
    TemporaryFolder folder;
    // Segment 2-3 takes 12066 * 36 / 0.0005 = 868,752,000 ms, and 3-1 is longer still. With the
    // 801,504,000 of 1-2 the loop comes to more than 2,539,000,000 ms, above the limit of
    // 2147483647, though each arc alone stays below it.
    const std::string file = folder.write(
        "slow.osm", osmXML(nodes, way(residential + tag("maxspeed", "0.0005"), {1, 2, 3, 1})));
    Import::LoadedRoadGraph loaded;
    std::string error;
    EXPECT_FALSE(Import::loadRoadGraph(file, {}, loaded, error));
    // The message is checked around the figure for the largest time, which is left open.
    EXPECT_EQ(error.rfind(file + ": arcs of a travel time (ms) of up to ", 0), 0u) << error;
    EXPECT_NE(error.find(": together beyond 2147483647, the most the searches sum exactly"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The shipped extract (see data/README.md).
TEST(OSMImport, Monaco) {
    for (const auto& [reading, readingOptions] : readings) {
        SCOPED_TRACE(reading);
        Graph::ArcList arcList;
        std::string error;
        Import::OSMImportReport report;
        std::vector<Import::OSMImportProgress> progress;
        // A copy, because readings is constant and the callback must append to the progress list
        // of this round.
        Import::OSMImportOptions options = readingOptions;
        options.progress = [&progress](const Import::OSMImportProgress& step) {
            progress.push_back(step);
        };
        ASSERT_TRUE(
            Import::importOSM(ORVANE_DATA_DIR "/monaco.osm.pbf", arcList, error, options, &report))
            << error;
        // The file's own counts (its README: 180,118 nodes, 27,377 ways).
        EXPECT_EQ(report.nodesRead, 180118u);
        EXPECT_EQ(report.waysRead, 27377u);
        // The car profile picks 1701 ways with 15678 nodes and 27499 arcs;
        // a change here is a change of the profile.
        EXPECT_EQ(report.routableWays, 1701u);
        EXPECT_EQ(arcList.positions.size(), 15678u);
        EXPECT_EQ(arcList.arcs.size(), 27499u);
        // The extract was cut with complete ways: no node is missing.
        EXPECT_EQ(report.missingNodes, 0u);
        EXPECT_EQ(report.skippedSegments, 0u);
        // 596.4 km of arcs by the haversine formula; the law of cosines or a
        // swapped latitude and longitude would move it. Two arcs join nodes at
        // one position and count 1 cm each.
        std::uint64_t totalLength = 0;
        // Lengths and positions are checked here, before buildRoadGraph takes the arc list over.
        for (const auto& arc : arcList.arcs)
            totalLength += arc.lengthInCm;
        EXPECT_EQ(totalLength, 59640419u);
        // Every node lies in the extract's bounding box (latitude first).
        for (const auto& position : arcList.positions) {
            ASSERT_GE(position.latitude, 43.7148);
            ASSERT_LE(position.latitude, 43.77);
            ASSERT_GE(position.longitude, 7.349);
            ASSERT_LE(position.longitude, 7.491);
        }
        Graph::BuildReport build;
        const Graph::RoadGraph graph = Graph::buildRoadGraph(std::move(arcList), {}, &build);
        // What remains is 53700775 of 59640419 cm; the difference of 5939644 cm is the 59.4 km
        // named below.
        std::uint64_t keptLength = 0;
        for (std::uint32_t length : graph.weights(Graph::Metric::Length))
            keptLength += length;
        // Keeping the largest strongly connected component drops 1354 nodes
        // (8.6 %) that cannot reach it or be reached from it, with 59.4 km of
        // arcs.
        EXPECT_EQ(graph.numNodes(), 14324u);
        // The numbers add up: 15678 - 1354 = 14324 nodes and 27499 - 2032 = 25467 arcs, so the
        // component filter accounts for the whole loss.
        EXPECT_EQ(graph.numArcs(), 25467u);
        EXPECT_EQ(build.droppedNodes, 1354u);
        EXPECT_EQ(build.droppedArcs, 2032u);
        EXPECT_EQ(keptLength, 53700775u);
        // Consecutive way nodes are distinct and no two ways share a segment.
        EXPECT_EQ(build.removedArcs, 0u);
        // The graph file's bytes, pinned: a change to how the graph is built
        // or written that moves one (numbering, arcs, component, layout)
        // shows here, whichever threads did the work.
        TemporaryFolder folder("orvane-monaco");
        const std::string path = folder.file("monaco.graph");
        ASSERT_TRUE(Graph::writeGraphFile(path, graph, error)) << error;
        // Both readings must lead to the same size and hash, so the file may not depend on the
        // number of passes.
        const std::string bytes = readFile(path);
        EXPECT_EQ(bytes.size(), 853888u);
        EXPECT_EQ(XXH3_64bits(bytes.data(), bytes.size()), 0xb4f65bf3151a23faULL);
        // Progress goes through every pass and reaches the end of the file.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().pass, 1);
        // The last step reported must belong to the last pass.
        EXPECT_EQ(progress.back().pass, progress.back().passes);
        // This compares pointers, not text: it holds for the first entry because reading is that
        // entry's own name pointer.
        EXPECT_EQ(progress.back().passes, reading == readings[0].name ? 1 : 2);
        // bytesRead counts within one pass: after two passes it still equals the file size, not
        // twice that.
        EXPECT_EQ(progress.back().bytesRead, 1759101u);
        EXPECT_EQ(progress.back().fileSize, 1759101u);
    }
}

} // namespace
