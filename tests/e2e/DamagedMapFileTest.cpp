// Damaged graph files against the real programs: the route-planning server
// and orvane-graph's info (with and without --verify) and export-dimacs each
// end with status 1 and one line that names the file and the damage, never
// with a signal, and write nothing. Each case is damage that crashed or
// misled one of them (a segmentation fault, an assertion, garbage exported).
#include "GraphFileDamage.h"
#include "ServerProcess.h"
#include "TemporaryFolder.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>

using namespace Testing;

namespace {

// Plants one kind of damage at a time in a graph file of Monaco and runs the real programs on the
// result. The suite builds the intact file once and keeps its bytes in memory; damaged() edits a
// copy of those bytes, finding the sections through the intact file on disk, and writes it under
// one fixed name, so each call replaces the previous damaged file. One test lets run() carry
// programs to their end and compares status and both streams. Another keeps a server alive and
// steers it through a gate file and its console, and the last writes a file of its own.
struct ProgramRun {
    int status;
    std::string output;
    std::string errors;
};

ProgramRun run(const std::string& program, const std::vector<std::string>& arguments) {
    // Input is closed before the wait, so a program that reads it meets end of file instead of
    // waiting for a key press.
    ServerProcess process(program, arguments);
    process.closeInput();
    const int status = process.waitForExit(60s);
    return {status, process.console(), process.errors()};
}

// The 4 skips the blank line's own characters. An answer without one gives an empty body, which
// the parser below reports as discarded instead of throwing.
std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

class DamagedMapFile : public ::testing::Test {
protected:
    // Monaco with a stored hierarchy for travel time, once for all cases.
    static void SetUpTestSuite() {
        folder = new TemporaryFolder("orvane-damaged-map");
        intactFile = folder->file("intact.graph");
        Import::LoadedRoadGraph monaco;
        std::string error;
        ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
        // The metric has to be travel time: the cases damage the sections named ch.time, which
        // this hierarchy brings into the file.
        const Routing::ContractionHierarchy hierarchy =
            Routing::buildContractionHierarchy(monaco.graph, Graph::Metric::TravelTime);
        ASSERT_TRUE(Routing::writeGraphFileWithHierarchies(intactFile, monaco.graph, {&hierarchy},
                                                           {}, error))
            << error;
        intact = readFile(intactFile);
    }
    static void TearDownTestSuite() { delete folder; }

    // The intact file with `damage` done to its bytes, written beside it.
    static std::string
    damaged(const std::function<void(std::string&, const Graph::GraphFile&)>& damage) {
        // The lookup object is opened on the intact file, not on the bytes being edited. Both have
        // the same layout, so a section can be found whatever the damage does.
        std::string error;
        const std::optional<Graph::GraphFile> file = Graph::GraphFile::open(intactFile, error);
        EXPECT_TRUE(file) << error;
        std::string bytes = intact;
        damage(bytes, *file);
        return folder->write("damaged.graph", bytes);
    }

    // Static because the suite's setup runs before any fixture object exists. The tests only read
    // these, so their order does not matter.
    static TemporaryFolder* folder;
    static std::string intactFile;
    static std::string intact;
};

TemporaryFolder* DamagedMapFile::folder = nullptr;
std::string DamagedMapFile::intactFile;
std::string DamagedMapFile::intact;

TEST_F(DamagedMapFile, EveryProgramRefusesItByNameWithStatusOne) {
    // NaN compares false with every number, so a check that only asks whether a latitude is below
    // -90 or above 90 would let it through.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::function<void(std::string&, const Graph::GraphFile&)> damage;
        std::string message; // the start of what follows "<file>: "
    };
    // Two kinds of damage: without resealing the checksum no longer fits and the refusal speaks of
    // that; resealed, the checksum is right and only a check of the values themselves can find the
    // damage.
    const std::vector<Case> cases = {
        {"one head 0xFFFFFFF0",
         [](std::string& b, const Graph::GraphFile& f) {
             damageSection<std::uint32_t>(b, f, "head", 1000, 0xFFFFFFF0u, false);
         },
         "corrupted: section 'head' does not match its checksum"},
        {"every head 0xFFFFFFFF, resealed",
         [](std::string& b, const Graph::GraphFile& f) {
             // With every entry damaged the first one is reported, hence "at 0"; 0xFFFFFFFF is
             // 4294967295 in the message.
             damageSection<std::uint32_t>(b, f, "head", everyEntry, 0xFFFFFFFFu, true);
         },
         "corrupted: section 'head' holds node 4294967295 at 0, beyond the 14324 nodes"},
        {"firstOut damaged, resealed",
         [](std::string& b, const Graph::GraphFile& f) {
             // Entry 5 becomes the largest 32-bit value, so whatever follows it is lower and the
             // offsets no longer rise. The expected text stops before that next value, which
             // depends on the map.
             damageSection<std::uint32_t>(b, f, "firstOut", 5, 0xFFFFFFFFu, true);
         },
         "corrupted: section 'firstOut' falls from 4294967295 to "},
        {"NaN positions, resealed",
         [nan](std::string& b, const Graph::GraphFile& f) {
             damageSection<double>(b, f, "positions", everyEntry, nan, true);
         },
         "corrupted: section 'positions' holds latitude nan and longitude nan for node 0, not "
         "within -90..90 and -180..180"},
        {"every travel time 0xFFFFFFFF, resealed",
         [](std::string& b, const Graph::GraphFile& f) {
             // Each value still fits 32 bits, but two such arcs in a row take 8589934590 ms, which
             // does not. The bound the message goes on to name is left out here.
             damageSection<std::uint32_t>(b, f, "travelTimeInMs", everyEntry, 0xFFFFFFFFu, true);
         },
         "corrupted: arcs of a travel time (ms) of up to 4294967295 and shortest paths bounded "
         "by "},
        {"stored hierarchy damaged",
         [](std::string& b, const Graph::GraphFile& f) {
             // A stored hierarchy with a wrong checksum makes the whole file refused. One that is
             // resealed is merely ignored by the server, as the next test shows.
             damageSection<std::uint32_t>(b, f, "ch.time.up", everyEntry, 0xFFFFFFFFu, false);
         },
         "corrupted: section 'ch.time.up' does not match its checksum"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = damaged(test.damage);
        const std::string refusal = path + ": " + test.message;

        const ProgramRun server = run(ROUTE_PLANNING_PROGRAM, {"-d", FIXTURE_ROOT, "-m", path, "-p",
                                                               std::to_string(freePort())});
        EXPECT_EQ(server.status, 1) << server.output << server.errors;
        // Its last line, after what it says of its build at every start.
        const std::size_t line = server.output.find("\033[31mERROR: " + refusal);
        // Has to stop the test here: the count below starts at this position, which would lie
        // outside the text if nothing was found.
        ASSERT_NE(line, std::string::npos) << server.output;
        // One line break from the error to the end means that the error is a single line and that
        // nothing was printed after it.
        EXPECT_EQ(std::count(server.output.begin() + line, server.output.end(), '\n'), 1)
            << server.output;
        // The server reports on standard output and leaves standard error empty; the tool below
        // does the reverse.
        EXPECT_EQ(server.errors, "");

        const std::string prefix = folder->file("exported");
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"info", path},
                                                          {"info", path, "--verify"},
                                                          {"export-dimacs", path, prefix}}) {
            SCOPED_TRACE(arguments[0] + (arguments.size() > 2 ? " " + arguments[2] : ""));
            const ProgramRun tool = run(GRAPH_TOOL, arguments);
            EXPECT_EQ(tool.status, 1) << tool.output << tool.errors;
            // The damage must be found before the first line of a listing is printed, or half of
            // it would stand here.
            EXPECT_EQ(tool.output, "");
            // Searching backwards from position 0 can only match at the start, so this is a test
            // for a prefix.
            EXPECT_EQ(tool.errors.rfind("orvane-graph: " + refusal, 0), 0u) << tool.errors;
            EXPECT_EQ(std::count(tool.errors.begin(), tool.errors.end(), '\n'), 1) << tool.errors;
        }
        // Not even an empty file may be left. The prefix is the same for all cases, so a leftover
        // of one would fail the later ones as well.
        EXPECT_NE(access((prefix + ".gr").c_str(), F_OK), 0);
        EXPECT_NE(access((prefix + ".co").c_str(), F_OK), 0);
    }
}

// A stored hierarchy whose checksums are right but whose arrays a query
// could not use (every query of it answered 500, "signal 11"). Its check
// runs behind the listening server (held here): its queries wait meanwhile
// while every other algorithm serves. Then the server says why it ignores
// it and, unless told to build nothing, builds it again and routes as
// Dijkstra does.
TEST_F(DamagedMapFile, ServerRebuildsAStoredHierarchyItCannotQuery) {
    const std::string path = damaged([](std::string& b, const Graph::GraphFile& f) {
        // The first upward arc's head rank, far beyond the nodes.
        damageSection<std::uint32_t>(b, f, "ch.time.up", 0, 0xFFFFFFF0u, true);
    });
    // The planted 0xFFFFFFF0 is 4294967280 in decimal and sits in entry 0, hence arc 0 in the
    // text.
    const std::string ignoring = "Ignoring a stored hierarchy: " + path +
                                 ": the contraction hierarchy for travel time (ms) "
                                 "(ch.time.header) has up arc 0 from rank 0 to rank "
                                 "4294967280, not to a higher one.\n";
    const std::string query = "?SourceLat=43.73934&SourceLon=7.42745&TargetLat=43.72930"
                              "&TargetLon=7.41600&searchSpace=false&travelTime=true";
    // An unreadable body is returned as the whole response, so that a failed comparison shows what
    // the server really sent.
    const auto answer = [&](int port, const char* algorithm) {
        const std::string response = get(port, std::string("/") + algorithm + query);
        EXPECT_EQ(response.rfind("HTTP/1.1 200 ", 0), 0u) << response;
        const auto result = nlohmann::json::parse(bodyOf(response), nullptr, false);
        // The time, not the route: two routes may be equally fast.
        return result.is_discarded()
                   ? response
                   : result["ResultSet"][0]["Parameter"]["Travel time (s)"].dump();
    };
    // Builds the complete response, headers included, for an exact comparison. A retryAfter of 0
    // leaves that header out, for a refusal that waiting does not cure.
    const auto refused = [](const std::string& message, int retryAfter) {
        const std::string body = "{\"Error\":\"" + message + "\"}";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n" +
               (retryAfter > 0 ? "Retry-After: " + std::to_string(retryAfter) + "\r\n" : "") +
               "\r\n" + body;
    };
    const std::string gate = folder->file("checked");
    // The order matters: the round with "missing" stores a rebuilt hierarchy in the same file,
    // after which there would be nothing left to ignore. The round with "none" leaves the damage
    // in place for it.
    for (const bool build : {false, true}) {
        SCOPED_TRACE(build ? "-b missing" : "-b none");
        // The gate file of the first round would let the second check run at once. In the first
        // round there is nothing to remove, and the failure is ignored.
        unlink(gate.c_str());
        // The server inherits the variable when it is started, so it is set just before and
        // removed right after, which keeps it from processes started later.
        ASSERT_EQ(setenv("ORVANE_HOLD_CHECK", gate.c_str(), 1), 0);
        const int port = freePort();
        ServerProcess server(ROUTE_PLANNING_PROGRAM,
                             {"-d", FIXTURE_ROOT, "-m", path, "-p", std::to_string(port), "-b",
                              build ? "missing" : "none"});
        unsetenv("ORVANE_HOLD_CHECK");
        ASSERT_TRUE(waitUntilListening(server, port, 60s)) << server.console();
        EXPECT_EQ(get(port, "/contractionHierarchies" + query),
                  refused("The contraction hierarchy for travel time (ms) is being checked; try "
                          "again in a moment.",
                          5));
        const std::string dijkstra = answer(port, "dijkstra");
        // A time of null is dumped as this text, and two such answers would pass as equal in the
        // final comparison.
        EXPECT_NE(dijkstra, "null");
        // Shows that the gate really held the check while the requests above were answered.
        EXPECT_EQ(server.console().find("Ignoring"), std::string::npos) << server.console();
        // Creates the file the gate variable names, which lets the check go on.
        folder->write("checked", "");
        if (!build) {
            // Both lines are awaited as one text, so they must follow each other directly. Without
            // this wait the next request could still be told that the check is running.
            ASSERT_TRUE(server.waitForConsole(
                ignoring + "Contraction hierarchy for travel time (ms) not built (-b none).\n",
                60s))
                << server.console();
            EXPECT_EQ(get(port, "/contractionHierarchies" + query),
                      refused("The contraction hierarchy for travel time (ms) is not available: "
                              "the server was started with -b none; orvane-graph contract " +
                                  path + " builds it.",
                              0));
        } else {
            EXPECT_TRUE(server.waitForConsole(ignoring + "Contraction hierarchy for travel time "
                                                         "(ms) is built after the start; its "
                                                         "queries wait for it.\n",
                                              60s))
                << server.console();
            // The rebuilt hierarchy is queried only once it is stored, because its queries are put
            // off until it is built.
            ASSERT_TRUE(server.waitForConsole(
                "Contraction hierarchy for travel time (ms) stored in " + path + ".", 60s))
                << server.console();
            // The same server gave the time on the right before the rebuild, by a search that
            // needs no hierarchy.
            EXPECT_EQ(answer(port, "contractionHierarchies"), dijkstra);
        }
        server.press();
        EXPECT_EQ(server.waitForExit(), 0) << server.console();
    }
}

// A section's name is the file's bytes: info shows it escaped.
TEST_F(DamagedMapFile, InfoShowsSectionNamesEscaped) {
    Import::LoadedRoadGraph monaco;
    std::string error;
    ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
    const std::string path = folder->file("named.graph");
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    // The name holds the terminal sequence that clears the screen and a line break that would
    // start a false line in the listing.
    ASSERT_TRUE(Graph::writeGraphFile(path, monaco.graph,
                                      {Graph::GraphFileSection::of("\x1b[2J\nnote", bytes)}, error))
        << error;
    const ProgramRun info = run(GRAPH_TOOL, {"info", path});
    EXPECT_EQ(info.status, 0) << info.errors;
    // Only the two control characters are replaced, by a backslash, an x and two hex digits; the
    // printable "[2J" between them stays as it is.
    EXPECT_NE(info.output.find(" positions \\x1b[2J\\x0anote\n"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find('\x1b'), std::string::npos);
}

} // namespace
