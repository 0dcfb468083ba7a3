// orvane-graph as a user runs it: each command's output and exit status,
// and the files it leaves for the route-planning server.
#include "ServerProcess.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace Testing;

namespace {

const std::string tool = GRAPH_TOOL;
const std::string monaco = MONACO_FILE;

struct ToolRun {
    int status;
    std::string output;
    std::string errors;
};

ToolRun run(const std::vector<std::string>& arguments) {
    ServerProcess process(tool, arguments);
    process.closeInput();
    const int status = process.waitForExit(60s);
    return {status, process.console(), process.errors()};
}

class GraphTool : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temporary.path();
        ASSERT_FALSE(folder.empty());
    }

    TemporaryFolder temporary{"orvane-graph-test"};
    std::string folder;
};

TEST_F(GraphTool, GeneratesDescribesAndChecksAGraphFile) {
    const std::string graph = folder + "/grid.graph";
    const ToolRun generated = run({"generate", "2000", graph, "--seed", "3"});
    ASSERT_EQ(generated.status, 0) << generated.output << generated.errors;
    EXPECT_NE(generated.output.find("Wrote " + graph + ": "), std::string::npos);

    const ToolRun info = run({"info", graph, "--verify"});
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.output.find("Checksums: all sections correct"), std::string::npos);
    // The builder keeps the largest strongly connected component only.
    EXPECT_NE(info.output.find("Components: 1 strongly connected\n"), std::string::npos)
        << info.output;
    // The grid's south-west corner, give or take its jitter of a third of a street.
    std::smatch box;
    ASSERT_TRUE(std::regex_search(info.output, box,
                                  std::regex("Box: +latitude ([0-9.]+) to [0-9.]+, longitude "
                                             "([0-9.]+) to [0-9.]+\n")))
        << info.output;
    EXPECT_NEAR(std::stod(box[1]), 46.0, 0.0004);
    EXPECT_NEAR(std::stod(box[2]), 5.0, 0.0006);

    // Landmarks go into the file beside the graph, with a line per landmark.
    const ToolRun landmarks = run({"landmarks", graph, "--count", "4"});
    ASSERT_EQ(landmarks.status, 0) << landmarks.output << landmarks.errors;
    EXPECT_NE(landmarks.output.find("Landmarks (travel time (ms)): 4 of 4 chosen"),
              std::string::npos)
        << landmarks.output;
    EXPECT_NE(landmarks.output.find("Landmarks (length (cm)): 1 of 4 chosen"), std::string::npos)
        << landmarks.output;
    EXPECT_NE(landmarks.output.find("Stored 4 landmarks per metric in " + graph), std::string::npos)
        << landmarks.output;
    const ToolRun withLandmarks = run({"info", graph, "--verify"});
    ASSERT_EQ(withLandmarks.status, 0) << withLandmarks.errors;
    EXPECT_NE(withLandmarks.output.find(" alt.time.header alt.time.nodes alt.time.from alt.time.to "
                                        "alt.length.header alt.length.nodes alt.length.from "
                                        "alt.length.to\n"),
              std::string::npos)
        << withLandmarks.output;
    // A line per section with its size, and the memory of all a server maps.
    EXPECT_TRUE(std::regex_search(withLandmarks.output,
                                  std::regex("\n  positions +[0-9.]+ MiB  [0-9,]+ bytes of 16\n")))
        << withLandmarks.output;
    EXPECT_TRUE(std::regex_search(
        withLandmarks.output, std::regex("\n  alt.length.to +[0-9.]+ MiB  [0-9,]+ bytes of 4\n")))
        << withLandmarks.output;
    EXPECT_TRUE(std::regex_search(
        withLandmarks.output,
        std::regex("\nMemory: +[0-9.]+ MiB \\(.*\\); [0-9.]+ MiB served, with alt.time [0-9.]+ "
                   "MiB, alt.length [0-9.]+ MiB\n")))
        << withLandmarks.output;
}

// OpenStreetMap to a graph file, out as DIMACS and back: the counts stay.
TEST_F(GraphTool, ImportsMonacoAndRoundTripsItThroughDIMACS) {
    const std::string graph = folder + "/monaco.graph";
    const ToolRun imported = run({"import", monaco, graph});
    ASSERT_EQ(imported.status, 0) << imported.output << imported.errors;
    EXPECT_NE(imported.output.find("Wrote " + graph + ": 14,324 nodes, 25,467 arcs."),
              std::string::npos)
        << imported.output;

    const ToolRun exported =
        run({"export-dimacs", graph, folder + "/monaco", "--metric", "length"});
    ASSERT_EQ(exported.status, 0) << exported.errors;
    std::ifstream gr(folder + "/monaco.gr");
    std::string line;
    std::getline(gr, line);
    std::getline(gr, line);
    EXPECT_EQ(line, "p sp 14324 25467");

    const std::string again = folder + "/again.graph";
    const ToolRun reimported = run({"import", folder + "/monaco.gr", again, "--dimacs-weights",
                                    "length", "--components", "all"});
    ASSERT_EQ(reimported.status, 0) << reimported.output << reimported.errors;
    EXPECT_NE(reimported.output.find("Wrote " + again + ": 14,324 nodes, 25,467 arcs."),
              std::string::npos)
        << reimported.output;
}

// Each metric is stored as it is built and kept by later runs; what the file
// holds already is not built again unless asked.
TEST_F(GraphTool, ContractsEachMetricIntoTheGraphFile) {
    const std::string graph = folder + "/grid.graph";
    ASSERT_EQ(run({"generate", "3000", graph}).status, 0);
    const auto sectionsOf = [&](const std::string& file) {
        const ToolRun info = run({"info", file, "--verify"});
        EXPECT_EQ(info.status, 0) << info.errors;
        return info.output.substr(info.output.find("Sections:"));
    };

    const ToolRun time = run({"contract", graph, "--metric", "time"});
    ASSERT_EQ(time.status, 0) << time.output << time.errors;
    EXPECT_TRUE(std::regex_search(
        time.output, std::regex("^Contraction hierarchy for travel time \\(ms\\) built in [0-9.]+ "
                                "s: [0-9,]+ shortcuts, [0-9,]+ arcs\\.\nStored in " +
                                graph + "\\.\n$")))
        << time.output;
    // Progress goes to standard error, a line at a time when it is not a terminal.
    EXPECT_NE(time.errors.find("Contraction hierarchy for travel time (ms): 100.0 % of "),
              std::string::npos)
        << time.errors;
    EXPECT_NE(sectionsOf(graph).find(" ch.time.header"), std::string::npos);
    EXPECT_EQ(sectionsOf(graph).find(" ch.length."), std::string::npos);

    const ToolRun all = run({"contract", graph});
    ASSERT_EQ(all.status, 0) << all.output << all.errors;
    EXPECT_EQ(all.output.find(graph + " already holds the contraction hierarchy for travel time "
                                      "(ms); --force builds it again.\n"),
              0u)
        << all.output;
    EXPECT_NE(all.output.find("Contraction hierarchy for length (cm) built in"), std::string::npos)
        << all.output;
    for (const char* section : {" ch.time.header", " ch.length.header", " ch.length.downUnpack"})
        EXPECT_NE(sectionsOf(graph).find(section), std::string::npos) << section;

    const ToolRun forced = run({"contract", graph, "--metric", "length", "--force"});
    ASSERT_EQ(forced.status, 0) << forced.errors;
    EXPECT_NE(forced.output.find("Contraction hierarchy for length (cm) built in"),
              std::string::npos);
    EXPECT_NE(sectionsOf(graph).find(" ch.time.header"), std::string::npos);

    // A core forced on the travel time, where the default leaves none.
    const ToolRun cored = run({"contract", graph, "--metric", "time", "--force", "--core-share",
                               "1", "--core-degree", "1"});
    ASSERT_EQ(cored.status, 0) << cored.errors;
    EXPECT_TRUE(std::regex_search(cored.output,
                                  std::regex(" arcs, a core of [0-9,]+ nodes\\.\nStored in ")))
        << cored.output;
    EXPECT_NE(sectionsOf(graph).find(" ch.time.core"), std::string::npos);
    ASSERT_EQ(run({"contract", graph, "--metric", "time", "--force"}).status, 0);
    EXPECT_EQ(sectionsOf(graph).find(" ch.time.core"), std::string::npos);

    // import contracts what --metric names, after writing the graph.
    const std::string imported = folder + "/monaco.graph";
    const ToolRun import = run({"import", monaco, imported, "--metric", "length"});
    ASSERT_EQ(import.status, 0) << import.output << import.errors;
    EXPECT_LT(import.output.find("Wrote " + imported),
              import.output.find("Contraction hierarchy for length (cm) built in"));
    EXPECT_NE(sectionsOf(imported).find(" ch.length.header"), std::string::npos);
    EXPECT_EQ(sectionsOf(imported).find(" ch.time."), std::string::npos);
}

TEST_F(GraphTool, RefusesBadInputWithOneLineNamingIt) {
    const std::string text = folder + "/notes.osm";
    std::ofstream(text) << "not a map\n";
    // A loop of 111 m arcs at half a thousandth of a km/h: each arc fits,
    // its paths do not; the file written beside the check is not kept.
    const std::string slow = folder + "/slow.osm";
    std::ofstream(slow) << "<osm version=\"0.6\">\n"
                           "  <node id=\"1\" lat=\"43.7300\" lon=\"7.4200\"/>\n"
                           "  <node id=\"2\" lat=\"43.7310\" lon=\"7.4200\"/>\n"
                           "  <node id=\"3\" lat=\"43.7310\" lon=\"7.4215\"/>\n"
                           "  <way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>"
                           "<nd ref=\"1\"/><tag k=\"highway\" v=\"residential\"/>"
                           "<tag k=\"maxspeed\" v=\"0.0005\"/></way>\n"
                           "</osm>\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"import", text, folder + "/out.graph"}, text},
        {{"import", slow, folder + "/out.graph"}, slow + ": arcs of a travel time (ms) of up to "},
        {{"info", text}, text},
        {{"info", folder + "/missing.graph"}, folder + "/missing.graph"},
        {{"generate", "two", folder + "/out.graph"}, "'two'"},
        {{"import", monaco, folder + "/out.graph", "--components", "some"}, "'some'"},
        {{"import", monaco, folder + "/out.graph", "--metric", "speed"},
         "--metric is one of none, time, length or all, not 'speed'"},
        {{"contract", folder + "/missing.graph"}, folder + "/missing.graph"},
        {{"contract", text, "--metric", "time"}, text},
        {{"contract", folder + "/missing.graph", "--core-share", "2"},
         "--core-share is a share of the nodes, at most 1, not '2'"},
        {{"contract", folder + "/missing.graph", "--core-degree", "0"},
         "--core-degree needs a positive number, not '0'"},
        {{"landmarks", text}, text},
        {{"landmarks", folder + "/out.graph", "--count", "2.5"}, "'2.5'"},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments[0];
        EXPECT_EQ(result.output, "") << c.arguments[0];
        EXPECT_NE(result.errors.find(c.expected), std::string::npos)
            << c.arguments[0] << ": " << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    EXPECT_NE(access((folder + "/out.graph").c_str(), F_OK), 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find("out.graph"), std::string::npos)
            << entry.path();
}

// A mistyped option must not quietly give a default: each is refused with
// the usage text and status 2, before anything is read or written.
TEST_F(GraphTool, RefusesUnknownOptionsWithTheUsageAndStatusTwo) {
    const std::string out = folder + "/out.graph";
    const std::vector<std::vector<std::string>> cases = {
        {"import", monaco, out, "--metrc", "time"},
        {"generate", "100", out, "-x", "5"},
        {"generate", "100", out, "--verify"},
        {"info", out, "0.0.0.0", "--address"},
        {"export-dimacs", out, folder + "/out", "--seed", "2"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments[0] + " " + arguments[3]);
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors.rfind("orvane-graph: unknown option '" + arguments[3] + "' for " +
                                          arguments[0] + ".\n\nUsage: orvane-graph <command>",
                                      0),
                  0u)
            << result.errors;
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

// The usage is where a user learns the commands: it names each one and
// each option any of them reads.
TEST_F(GraphTool, UsageNamesEveryCommandAndOption) {
    const ToolRun result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* command :
         {"import", "contract", "export-dimacs", "info", "generate", "landmarks"})
        EXPECT_NE(result.output.find(std::string("\n  ") + command + " <"), std::string::npos)
            << command;
    for (const char* option :
         {"--components largest|all", "--dimacs-weights time|length", "--speed <km/h>",
          "--metric none|time|length|all", "--metric all|time|length", "--force",
          "--metric time|length", "--verify", "--seed <n>", "--osm <file.osm.pbf>", "--count <n>",
          "--core-share <share>", "--core-degree <arcs>", "--no-core"})
        EXPECT_NE(result.output.find(std::string("      ") + option + " "), std::string::npos)
            << option;
}

// An import killed while it wrote (SIGKILL) left its temporary file beside
// the target, and one under a size limit (ulimit -f) died of SIGXFSZ with
// its file left too: the limit now fails the import with the reason, and the
// next import into the target removes what a killed one left.
TEST_F(GraphTool, ImportLeavesNoTemporaryFileWhenKilledOrLimited) {
    const std::string graph = folder + "/monaco.graph";
    const std::string left = graph + ".tmp.Ab3dE9";
    std::ofstream(left) << std::string(100000, 'x');

    ServerProcess limited("/bin/sh", {"-c", "ulimit -f 256 && exec \"$0\" import \"$1\" \"$2\"",
                                      tool, monaco, graph});
    limited.closeInput();
    EXPECT_EQ(limited.waitForExit(60s), 1) << limited.errors();
    EXPECT_NE(limited.errors().find("orvane-graph: " + graph + ": cannot write: File too large\n"),
              std::string::npos)
        << limited.errors();
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{}) << entries.front();

    const ToolRun imported = run({"import", monaco, graph});
    EXPECT_EQ(imported.status, 0) << imported.errors;
    entries.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"monaco.graph"});
}

} // namespace
