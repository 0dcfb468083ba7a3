/*
 * Writes small road graphs to disk, reads them back and checks that the contents survive and that
 * damaged files are refused with an exact message. The fixture gives each test its own folder and
 * one path in it. The refusal test writes an intact file, damages a copy of its bytes in memory,
 * puts that copy in place and opens it again. Damage that should get past the checksums is
 * resealed first, so that the checks on the contents are reached. Further tests cover the padding
 * between sections, graphs that outlive their file object, and writes that must leave the old file
 * untouched.
 */
#include "DataStructures/Graph/GraphFile.h"
#include "tests/support/GraphFileDamage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using Graph::GraphFile;
using Graph::GraphFileSection;
using Graph::RoadGraph;

// Four nodes, a one-way pair and a two-way street; positions with the
// awkward doubles (negative, below a microdegree, across ±180°).
RoadGraph smallGraph() {
    // The arcs leaving node v are those from firstOut[v] up to but not including firstOut[v + 1].
    // Node 0 owns arcs 0 and 1, to nodes 1 and 2; node 3 owns arc 4, back to node 2. The expected
    // messages below quote these numbers, so changing an array means changing them too.
    Graph::RoadGraphArrays arrays;
    arrays.firstOut = {0, 2, 3, 4, 5};
    arrays.head = {1, 2, 0, 3, 2};
    arrays.lengthInCm = {1000, 2500, 1000, 777, 778};
    arrays.travelTimeInMs = {720, 1800, 721, 65536, 1};
    // Arcs entering each node: 0 <- 1 (arc 2); 1 <- 0 (arc 0); 2 <- 0, 3
    // (arcs 1, 4); 3 <- 2 (arc 3).
    arrays.reverseFirstOut = {0, 1, 2, 4, 5};
    // Entry k of both reverse arrays describes the same arc. Entry 3 belongs to node 2 and names
    // tail 3 and arc 4, and head[4] is indeed 2.
    arrays.reverseTail = {1, 0, 0, 3, 2};
    arrays.reverseArc = {2, 0, 1, 4, 3};
    std::vector<Geometry::Point> positions = {
        {43.7384, 7.4246}, {-33.8688, 151.2093}, {1e-9, -179.9999999}, {-90.0, 180.0}};
    return RoadGraph(std::move(arrays), std::move(positions));
}

// Copies a view into a vector so that a failed comparison compares and prints the elements.
template <typename T> std::vector<T> toVector(ArrayView<T> view) {
    return std::vector<T>(view.begin(), view.end());
}

void expectSameGraph(const RoadGraph& expected, const RoadGraph& actual) {
    ASSERT_EQ(expected.numNodes(), actual.numNodes());
    ASSERT_EQ(expected.numArcs(), actual.numArcs());
    const RoadGraph::Views& a = expected.arrays();
    const RoadGraph::Views& b = actual.arrays();
    EXPECT_EQ(toVector(a.firstOut), toVector(b.firstOut));
    EXPECT_EQ(toVector(a.head), toVector(b.head));
    EXPECT_EQ(toVector(a.lengthInCm), toVector(b.lengthInCm));
    EXPECT_EQ(toVector(a.travelTimeInMs), toVector(b.travelTimeInMs));
    EXPECT_EQ(toVector(a.reverseFirstOut), toVector(b.reverseFirstOut));
    EXPECT_EQ(toVector(a.reverseTail), toVector(b.reverseTail));
    EXPECT_EQ(toVector(a.reverseArc), toVector(b.reverseArc));
    // The sizes have to agree before the byte comparison, which would otherwise read beyond the
    // shorter array.
    ASSERT_EQ(expected.positions().size(), actual.positions().size());
    // Bit for bit: a file must not round the coordinates.
    EXPECT_EQ(0, std::memcmp(expected.positions().data(), actual.positions().data(),
                             expected.positions().size() * sizeof(Geometry::Point)));
}

class GraphFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files are not shared between tests. A
    // fatal failure here keeps the test body from running.
    void SetUp() override {
        folder = temporary.path();
        ASSERT_FALSE(folder.empty());
        path = folder + "/graph.bin";
    }

    std::string bytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Bypasses the graph writer and truncates the file in place. The temporary stream is closed at
    // the end of the statement, so the bytes are written out before the next open.
    void overwrite(const std::string& content) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    // Directory order is unspecified, so the results are compared only with one-element lists.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
        return names;
    }

    TemporaryFolder temporary{"orvane-graph-file"};
    std::string folder;
    std::string path;
};

TEST_F(GraphFileTest, RoundTripKeepsEveryArrayAndPositionAndTheExtraSections) {
    const RoadGraph graph = smallGraph();
    const std::vector<std::uint64_t> ranks = {3, 1, 4, 1};
    const std::vector<std::uint8_t> odd = {7, 8, 9}; // not a multiple of the alignment
    std::string error;
    ASSERT_TRUE(writeGraphFile(path, graph,
                               {GraphFileSection::of("ch.rank", ranks),
                                GraphFileSection::of("ch.flags", odd),
                                GraphFileSection::of("ch.empty", std::vector<std::uint32_t>{})},
                               error))
        << error;
    EXPECT_EQ(std::vector<std::string>{"graph.bin"}, folderEntries());

    std::optional<GraphFile> file = GraphFile::open(path, error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->verify(error)) << error;
    EXPECT_EQ(4u, file->numNodes());
    EXPECT_EQ(5u, file->numArcs());
    expectSameGraph(graph, file->graph());

    // Eight sections belong to the graph, seven arrays and the positions, and three are the extra
    // ones.
    ASSERT_EQ(11u, file->sections().size());
    // The address in memory has to be a multiple of 64, not merely the offset in the file.
    for (const GraphFile::Section& section : file->sections())
        EXPECT_EQ(0u,
                  reinterpret_cast<std::uintptr_t>(file->sectionBytes(section.name).data()) % 64)
            << section.name;
    ArrayView<std::uint64_t> storedRanks;
    ASSERT_TRUE(file->section("ch.rank", storedRanks, error)) << error;
    EXPECT_EQ(ranks, toVector(storedRanks));
    const ArrayView<std::byte> flags = file->sectionBytes("ch.flags");
    ASSERT_EQ(3u, flags.size());
    EXPECT_EQ(9, static_cast<int>(flags[2]));
    ArrayView<std::uint32_t> empty;
    ASSERT_TRUE(file->section("ch.empty", empty, error)) << error;
    EXPECT_TRUE(empty.empty());

    // The view's element type sets the expected size: this one holds 4-byte integers, while the
    // ranks were stored as 8-byte ones.
    EXPECT_FALSE(file->section("ch.rank", empty, error));
    EXPECT_EQ(path + ": section 'ch.rank' holds elements of 8 bytes, expected 4", error);
    EXPECT_FALSE(file->section("ch.missing", empty, error));
    EXPECT_EQ(path + ": it has no section 'ch.missing'", error);
    // These two lookups take no error string; a null pointer or an empty view is their whole
    // answer.
    EXPECT_EQ(nullptr, file->findSection("ch.missing"));
    EXPECT_TRUE(file->sectionBytes("ch.missing").empty());
}

// A file of several pieces, written side by side: every section's bytes at
// its offset, and every byte between them (the header and table aside) zero.
TEST_F(GraphFileTest, LargeSectionsLandAtTheirOffsetsWithZerosBetween) {
    const RoadGraph graph = smallGraph();
    // 2359299 elements make 9437196 bytes, 12 beyond 9 MiB, so the section ends off the 64-byte
    // grid and needs padding behind it.
    std::vector<std::uint32_t> large((9u << 20) / 4 + 3);
    // Setting the lowest bit makes each element non-zero, so a piece that was never written cannot
    // pass for data.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint32_t>(i * 2654435761u) | 1;
    const std::vector<std::uint8_t> odd = {7, 8, 9};
    std::string error;
    ASSERT_TRUE(writeGraphFile(
        path, graph, {GraphFileSection::of("big", large), GraphFileSection::of("odd", odd)}, error))
        << error;
    std::optional<GraphFile> file = GraphFile::open(path, error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->verify(error)) << error;
    ASSERT_EQ(10u, file->sections().size());

    const std::string written = bytes();
    std::vector<bool> inSection(written.size(), false);
    // The header takes 64 bytes and each table entry another 64, so with ten sections the table
    // ends at byte 704.
    const std::size_t tableEnd = 64 + 64 * file->sections().size();
    for (std::size_t i = 0; i < tableEnd; ++i)
        inSection[i] = true;
    for (const GraphFile::Section& section : file->sections()) {
        // Checked before the marking loop, which would otherwise index past the end of the flags.
        ASSERT_LE(section.offset + section.bytes, written.size()) << section.name;
        for (std::uint64_t i = section.offset; i < section.offset + section.bytes; ++i)
            inSection[i] = true;
    }
    const GraphFile::Section* big = file->findSection("big");
    ASSERT_NE(nullptr, big);
    ASSERT_EQ(large.size() * 4, big->bytes);
    EXPECT_EQ(0, std::memcmp(written.data() + big->offset, large.data(), big->bytes));
    EXPECT_EQ(std::string("\x07\x08\x09"), written.substr(file->findSection("odd")->offset, 3));
    EXPECT_EQ(0u, written.size() % 64);
    // Counting first gives one failure instead of one for each stray byte.
    std::size_t nonZeroPadding = 0;
    for (std::size_t i = 0; i < written.size(); ++i)
        nonZeroPadding += !inSection[i] && written[i] != 0;
    EXPECT_EQ(0u, nonZeroPadding);
}

TEST_F(GraphFileTest, GraphOutlivesTheFileObjectAndAnOverwrite) {
    std::string error;
    ASSERT_TRUE(writeGraphFile(path, smallGraph(), error)) << error;
    std::optional<RoadGraph> mapped;
    {
        // The file object dies at the end of this block, so the copied graph has to keep the
        // mapped bytes alive by itself.
        std::optional<GraphFile> file = GraphFile::open(path, error);
        ASSERT_TRUE(file) << error;
        mapped = file->graph();
    }
    // Replacing the file must not change a graph mapped from the old one.
    Graph::RoadGraphArrays other;
    // One node without arcs is still described by two offsets, both 0.
    other.firstOut = {0, 0};
    other.reverseFirstOut = {0, 0};
    ASSERT_TRUE(writeGraphFile(path, RoadGraph(std::move(other), {{1.0, 2.0}}), error)) << error;
    expectSameGraph(smallGraph(), *mapped);

    std::optional<GraphFile> replaced = GraphFile::open(path, error);
    ASSERT_TRUE(replaced) << error;
    EXPECT_TRUE(replaced->verify(error)) << error;
    EXPECT_EQ(1u, replaced->graph().numNodes());
    EXPECT_EQ(0u, replaced->graph().numArcs());
}

// Where in the file's bytes a case changes something, given the file.
using Damage = std::function<void(std::string& bytes, const GraphFile& file)>;

struct RefusalCase {
    const char* name;
    Damage damage;
    const char* message; // after "<path>: "
};

// The name has to be one of the file's sections, because the result is a reference and cannot
// express absence.
const GraphFile::Section& sectionOf(const GraphFile& file, const char* name) {
    const GraphFile::Section* section = file.findSection(name);
    EXPECT_NE(section, nullptr) << name;
    return *section;
}

// XOR with a non-zero mask changes the byte whatever it held. The stored checksum stays as it was,
// so the mismatch is what the reader should report.
void flipByteOf(std::string& bytes, const GraphFile& file, const char* section, std::size_t at) {
    bytes[sectionOf(file, section).offset + at] ^= 0x20;
}

// The position counts entries of type T, not bytes, which is why the callers spell the type out.
// Resealing makes the checksums agree with the damage, leaving the content checks to find it.
template <typename T>
void setAndReseal(std::string& bytes, const GraphFile& file, const char* name, std::size_t at,
                  T value) {
    Testing::damageSection(bytes, file, name, at, value, /*reseal=*/true);
}

constexpr std::size_t every = Testing::everyEntry;

// Each kind of damage, as it was found to crash or mislead a program that
// opened the file: the checksums stop random damage, the content checks
// whatever a writer got wrong.
TEST_F(GraphFileTest, RefusesForeignTruncatedCorruptedAndNewerFiles) {
    const double nan = std::nan("");
    // The sizes in the messages follow from the layout. Nine sections give 64 + 9 * 64 = 640 bytes
    // of header and table, and each section here fits in one 64-byte block, so the file has 640 +
    // 9 * 64 = 1216 bytes. Another section, or a larger graph, changes them.
    const std::vector<RefusalCase> cases = {
        {"empty", [](std::string& b, const GraphFile&) { b.clear(); },
         "not an Orvane graph file (it does not begin with the graph file magic number)"},
        {"foreign", [](std::string& b, const GraphFile&) { b = "p sp 4 5\n" + b; },
         "not an Orvane graph file (it does not begin with the graph file magic number)"},
        {"truncated in the header", [](std::string& b, const GraphFile&) { b.resize(40); },
         "truncated: 40 bytes, less than the 64-byte header"},
        {"truncated in the section table", [](std::string& b, const GraphFile&) { b.resize(100); },
         "truncated: 100 bytes, less than the header and section table (640 bytes)"},
        {"truncated in the arrays",
         [](std::string& b, const GraphFile&) { b.resize(b.size() - 64); },
         "truncated: 1152 of 1216 bytes"},
        {"bytes beyond the end", [](std::string& b, const GraphFile&) { b += "x"; },
         "corrupted: 1217 bytes, but its header says 1216"},
        {"corrupted node count", [](std::string& b, const GraphFile&) { b[24] ^= 1; },
         "corrupted header (its checksum does not match)"},
        {"corrupted section table", [](std::string& b, const GraphFile&) { b[64 + 64 + 40] ^= 1; },
         "corrupted header (its checksum does not match)"},
        {"two sections of one name",
         [](std::string& b, const GraphFile& f) {
             // The extra section (the ninth) takes the name "head".
             std::memcpy(&b[64 + 8 * 64], "head\0", 5);
             // Without new checksums the reader would stop at the header mismatch and never
             // compare the names. The copied NUL ends the name early, ahead of the leftover
             // letters of "ch.rank".
             Testing::resealHeader(b, f);
         },
         "corrupted section table: two sections are named 'head'"},
        {"newer version", [](std::string& b, const GraphFile&) { b[8] = 2; },
         "format version 2 is newer than this program reads (1); rebuild the program or write "
         "the file again"},
        {"version zero", [](std::string& b, const GraphFile&) { b[8] = 0; },
         "unknown format version 0"},
        {"corrupted head", [](std::string& b, const GraphFile& f) { flipByteOf(b, f, "head", 5); },
         "corrupted: section 'head' does not match its checksum"},
        {"corrupted positions",
         [](std::string& b, const GraphFile& f) { flipByteOf(b, f, "positions", 63); },
         "corrupted: section 'positions' does not match its checksum"},
        {"corrupted extra section",
         [](std::string& b, const GraphFile& f) { flipByteOf(b, f, "ch.rank", 0); },
         "corrupted: section 'ch.rank' does not match its checksum"},
        {"one head 0xFFFFFFF0",
         [](std::string& b, const GraphFile& f) {
             // 0xFFFFFFF0 is 4294967280 in the message, far beyond the last node, 3.
             setAndReseal<std::uint32_t>(b, f, "head", 1, 0xFFFFFFF0u);
         },
         "corrupted: section 'head' holds node 4294967280 at 1, beyond the 4 nodes"},
        {"every head 0xFFFFFFFF",
         [](std::string& b, const GraphFile& f) {
             setAndReseal<std::uint32_t>(b, f, "head", every, 0xFFFFFFFFu);
         },
         "corrupted: section 'head' holds node 4294967295 at 0, beyond the 4 nodes"},
        {"firstOut falls",
         [](std::string& b, const GraphFile& f) {
             // The offsets become 0, 2, 7, 4, 5, so the fall lies between entries 2 and 3.
             setAndReseal<std::uint32_t>(b, f, "firstOut", 2, 7);
         },
         "corrupted: section 'firstOut' falls from 7 to 4 after node 2"},
        {"reverseTail beyond the nodes",
         [](std::string& b, const GraphFile& f) {
             // With four nodes, 4 is the smallest invalid number, which tests the boundary of the
             // check.
             setAndReseal<std::uint32_t>(b, f, "reverseTail", 4, 4);
         },
         "corrupted: section 'reverseTail' holds node 4 at 4, beyond the 4 nodes"},
        {"reverse arc of other ends",
         [](std::string& b, const GraphFile& f) {
             // Entry 0 lists an arc from node 1 into node 0, but arc 0 runs from node 0 to node 1.
             // The number is in range, so only a comparison of the ends can reveal it.
             setAndReseal<std::uint32_t>(b, f, "reverseArc", 0, 0);
         },
         "corrupted: section 'reverseArc' holds arc 0 at 0, which is not a forward arc from node "
         "1 to node 0"},
        {"forward arc reversed twice",
         [](std::string& b, const GraphFile& f) {
             // Both arrays change together so that the entry is consistent in itself: arc 1 does
             // run from node 0 to node 2. Entry 2 already lists it, which leaves the duplicate as
             // the error.
             setAndReseal<std::uint32_t>(b, f, "reverseTail", 3, 0);
             setAndReseal<std::uint32_t>(b, f, "reverseArc", 3, 1);
         },
         "corrupted: section 'reverseArc' holds arc 1 twice among the arcs entering node 2"},
        {"NaN positions",
         [nan](std::string& b, const GraphFile& f) {
             // Comparisons with NaN are false, so a test for values outside the range would let it
             // through; the reader has to demand that they lie within.
             setAndReseal<double>(b, f, "positions", every, nan);
         },
         "corrupted: section 'positions' holds latitude nan and longitude nan for node 0, not "
         "within -90..90 and -180..180"},
        {"latitude beyond the pole",
         [](std::string& b, const GraphFile& f) {
             // Positions are stored as pairs of doubles, so entry 2 is the latitude of node 1, and
             // its longitude 151.2093 stays as written.
             setAndReseal<double>(b, f, "positions", 2, 90.5);
         },
         "corrupted: section 'positions' holds latitude 90.5 and longitude 151.2093 for node 1, "
         "not within -90..90 and -180..180"},
        {"every travel time 0xFFFFFFFF",
         [](std::string& b, const GraphFile& f) {
             // The path bound in the message is the largest arc times the four nodes: 4 *
             // 4294967295 = 17179869180.
             setAndReseal<std::uint32_t>(b, f, "travelTimeInMs", every, 0xFFFFFFFFu);
         },
         "corrupted: arcs of a travel time (ms) of up to 4294967295 and shortest paths bounded by "
         "17179869180: together beyond 2147483647, the most the searches sum exactly"},
        {"a length of 0",
         [](std::string& b, const GraphFile& f) {
             // Arc 3 had length 777. Zero is refused although it would fit the field.
             setAndReseal<std::uint32_t>(b, f, "lengthInCm", 3, 0);
         },
         "corrupted: arc 3 has a length (cm) of 0; every arc weighs at least 1"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        std::string error;
        // A new intact file for each case keeps damage from piling up. The extra section is there
        // for the cases that damage or rename it.
        ASSERT_TRUE(writeGraphFile(
            path, smallGraph(), {GraphFileSection::of("ch.rank", std::vector<int>{1, 2})}, error))
            << error;
        std::string content = bytes();
        {
            // The intact file supplies the section offsets for the damage and is closed before the
            // overwrite, since truncating a file beneath a live mapping can crash a later read.
            std::optional<GraphFile> intact = GraphFile::open(path, error);
            ASSERT_TRUE(intact) << error;
            refusal.damage(content, *intact);
        }
        overwrite(content);

        // Opening alone has to refuse the file; verify() is not called here.
        EXPECT_FALSE(GraphFile::open(path, error));
        EXPECT_EQ(path + ": " + refusal.message, error);
    }
}

TEST_F(GraphFileTest, RefusesOffsetsThatDoNotSpanTheArcs) {
    // Sizes and checksums are right; the offsets would run past the arcs.
    Graph::RoadGraphArrays arrays;
    // The writer accepts these arrays. One node claims arcs 0 to 2 while the graph has none, so
    // the reader expects the offsets to end at 0.
    arrays.firstOut = {0, 3};
    arrays.reverseFirstOut = {0, 0};
    std::string error;
    ASSERT_TRUE(writeGraphFile(path, RoadGraph(std::move(arrays), {{1.0, 2.0}}), error)) << error;
    EXPECT_FALSE(GraphFile::open(path, error));
    EXPECT_EQ(path + ": corrupted: section 'firstOut' runs from 0 to 3, expected 0 to 0", error);
}

TEST_F(GraphFileTest, MissingFileIsNamed) {
    std::string error;
    EXPECT_FALSE(GraphFile::open(folder + "/absent.bin", error));
    EXPECT_EQ(folder + "/absent.bin: cannot open: No such file or directory", error);
    // A folder does exist, so it needs a refusal of its own instead of the system's "no such file"
    // text.
    EXPECT_FALSE(GraphFile::open(folder, error));
    EXPECT_EQ(folder + ": not a regular file", error);
}

TEST_F(GraphFileTest, RefusedWriteLeavesTheOldFileAndNoTemporaryFile) {
    // The sections below refer to this storage, so it has to outlive them.
    const std::vector<std::uint32_t> values = {1, 2, 3};
    struct WriteCase {
        std::vector<GraphFileSection> extra;
        const char* message; // after "<path>: not written: "
    };
    // Each case breaks one rule on names or sizes. 32 letters are one more than the longest name
    // allowed, and the last section is put together by hand because its 10 bytes are not a whole
    // number of 4-byte elements.
    const std::vector<WriteCase> cases = {
        {{GraphFileSection::of("head", values)},
         "section 'head' needs a name other than the graph's own sections'"},
        {{GraphFileSection::of("", values)},
         "section '' needs a name of 1 to 31 bytes without NUL"},
        {{GraphFileSection::of(std::string(32, 'x'), values)},
         "section 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' needs a name of 1 to 31 bytes without NUL"},
        {{GraphFileSection::of("ch", values), GraphFileSection::of("ch", values)},
         "section 'ch' needs a name of its own (two sections have this one)"},
        {{GraphFileSection{"ch", values.data(), 10, 4}},
         "section 'ch' needs a size that is a multiple of its element size 4"},
    };
    std::string error;
    ASSERT_TRUE(writeGraphFile(path, smallGraph(), error)) << error;
    const std::string before = bytes();
    for (const WriteCase& refused : cases) {
        SCOPED_TRACE(refused.message);
        EXPECT_FALSE(writeGraphFile(path, smallGraph(), refused.extra, error));
        EXPECT_EQ(path + ": not written: " + refused.message, error);
        // A refusal must leave the old file byte for byte as it was and clean up whatever had been
        // started beside it.
        EXPECT_EQ(before, bytes());
        EXPECT_EQ(std::vector<std::string>{"graph.bin"}, folderEntries());
    }

    // A write that waits for a check: the new bytes are all in the
    // temporary file when it is asked, and stay there unless it agrees.
    const RoadGraph base = smallGraph();
    // Copies the views, not the arrays: the other graph goes on reading from the base graph and
    // from the replacement vector, so both have to stay alive while it is used.
    RoadGraph::Views changed = base.arrays();
    // Only the last value differs, 2 instead of 1, so the new file has the same size as the old
    // one but not the same bytes.
    const std::vector<std::uint32_t> slower = {720, 1800, 721, 65536, 2};
    changed.travelTimeInMs = slower;
    const RoadGraph other(changed, base.positions(), nullptr);
    // The refusal comes first, while the old file is still in place; the second round then
    // replaces it.
    for (const bool agrees : {false, true}) {
        SCOPED_TRACE(agrees);
        // Starts at 0, so the size comparison fails if the check is not called or finds no
        // temporary file.
        std::uintmax_t waiting = 0;
        const bool written = writeGraphFile(path, other, {}, error, [&](std::string& why) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename() != "graph.bin")
                    waiting = std::filesystem::file_size(entry.path());
            // The reason is set in both rounds but matters only on refusal, where it becomes the
            // error text without the path in front.
            why = "the check says no";
            return agrees;
        });
        EXPECT_EQ(agrees, written);
        EXPECT_EQ(before.size(), waiting);
        EXPECT_EQ(std::vector<std::string>{"graph.bin"}, folderEntries());
        // The contents change exactly when the check agrees.
        EXPECT_EQ(agrees, before != bytes());
        if (!agrees) {
            EXPECT_EQ("the check says no", error);
        }
    }

    EXPECT_FALSE(writeGraphFile(folder + "/absent/graph.bin", smallGraph(), error));
    EXPECT_EQ(folder + "/absent/graph.bin: cannot create a temporary file beside it: No such file "
                       "or directory",
              error);
}

} // namespace
