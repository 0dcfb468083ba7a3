// The route-planning server on a graph file of Monaco without hierarchies
// or landmarks: it listens at once and serves every other algorithm while
// they are made behind it (landmarks first; the customizable hierarchy on a
// thread of its own) (held here at their first round, so that the test sees
// that state for as long as it needs), refuses their queries meanwhile with
// 503, and answers on them once they are built and stored in the file.
#include "ProcFiles.h"
#include "ProgramTest.h"
#include "TemporaryFolder.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

using namespace Testing;

namespace {

// The part common to all queries. Callers put the algorithm before it and add travelTime, which
// picks the metric: true for travel time, false for length.
const std::string route = "SourceLat=43.73934&SourceLon=7.42745&TargetLat=43.72930"
                          "&TargetLon=7.41600&searchSpace=false";

// The body starts four bytes after the start of the empty line's "\r\n\r\n". An answer without one
// gives "", which routeOf reports as unreadable.
std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// "Length (m)" and "Travel time (s)" of the route an algorithm answers.
std::string routeOf(int port, const std::string& algorithm, bool travelTime) {
    const std::string response =
        get(port, "/" + algorithm + "?" + route + "&travelTime=" + (travelTime ? "true" : "false"));
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
    // Parsing with exceptions off yields a discarded value for bad JSON. The caller then gets a
    // text that matches no route and shows the answer, instead of an exception that ends the test.
    const auto result = nlohmann::json::parse(bodyOf(response), nullptr, false);
    if (result.is_discarded())
        return "unreadable: " + response;
    const auto& parameters = result["ResultSet"][0]["Parameter"];
    // Both figures go into one text, so that comparing two algorithms takes a single EXPECT_EQ. A
    // missing entry reads "none".
    return parameters.value("Length (m)", "none") + " m, " +
           parameters.value("Travel time (s)", "none") + " s";
}

// The whole answer of a refused query, as bytes.
std::string refusal(int seconds, const std::string& message) {
    // Compared byte for byte, so the order of the headers matters. With 0 seconds there is no
    // Retry-After line, which is the form for refusals that waiting does not cure. The message is
    // put in unescaped and must hold no quotes or backslashes.
    const std::string body = "{\"Error\":\"" + message + "\"}";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n" +
           (seconds > 0 ? "Retry-After: " + std::to_string(seconds) + "\r\n" : "") + "\r\n" + body;
}

// Googletest makes a new fixture for each test, so each one starts from its own folder and a graph
// file nothing has been added to.
class BackgroundContractionServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temporary.path().empty());
        graphFile = temporary.file("monaco.graph");
        Import::LoadedRoadGraph monaco;
        std::string error;
        ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
        // Only the graph is written, which leaves the server to make the landmarks and both kinds
        // of hierarchy itself.
        ASSERT_TRUE(Graph::writeGraphFile(graphFile, monaco.graph, error)) << error;
    }

    // Which hierarchies the graph file holds now.
    std::string storedHierarchies() {
        // The file is opened anew at each call, so the answer reflects what the server has stored
        // by then. An error on opening is returned as the text and fails the comparison with its
        // reason in view.
        std::string error;
        const std::optional<Graph::GraphFile> file = Graph::GraphFile::open(graphFile, error);
        if (!file)
            return error;
        std::string held;
        for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
            Routing::ContractionHierarchy hierarchy;
            // A hierarchy counts only if it really loads for this graph. The metrics are tried in
            // a fixed order, so two of them read "travel time (ms), length (cm)" whichever was
            // stored first.
            if (Routing::loadContractionHierarchy(*file, file->graph(), metric, hierarchy, error) ==
                Routing::HierarchyLoad::Loaded)
                held += std::string(held.empty() ? "" : ", ") + Graph::metricName(metric);
        }
        return held;
    }

    TemporaryFolder temporary{"orvane-background-contraction"};
    std::string graphFile;
};

TEST_F(BackgroundContractionServer, ServesAtOnceRefusesWhileBuildingAndAnswersOnceStored) {
    // Only a name so far: the build is held until a file of this name exists.
    const std::string gate = temporary.file("go");
    ASSERT_EQ(setenv("ORVANE_HOLD_CONTRACTION", gate.c_str(), 1), 0);
    const int port = freePort();
    ServerProcess server(ROUTE_PLANNING_PROGRAM,
                         {"-d", FIXTURE_ROOT, "-m", graphFile, "-p", std::to_string(port)});
    // The server has its copy of the environment since its start; clearing the variable here keeps
    // servers started later in this process from being held.
    unsetenv("ORVANE_HOLD_CONTRACTION");
    ASSERT_TRUE(waitUntilListening(server, port, 30s)) << server.console();
    // The first round is reported, and the build waits for the gate.
    ASSERT_TRUE(server.waitForConsole("Contraction hierarchy for travel time (ms): ", 30s))
        << server.console();

    // How far the first round gets is not fixed, so the percentage is taken from the answer itself
    // and then put into the expected text, which must match in full.
    const std::string waiting = get(port, "/contractionHierarchies?" + route + "&travelTime=true");
    std::smatch percent;
    ASSERT_TRUE(std::regex_search(waiting, percent, std::regex("being built \\(([0-9]+) %\\)")))
        << waiting;
    // Above 0 because the first round is done, below 100 because the gate holds the rest.
    EXPECT_GT(std::stoi(percent[1]), 0) << waiting;
    EXPECT_LT(std::stoi(percent[1]), 100) << waiting;
    EXPECT_EQ(waiting,
              refusal(5, "The contraction hierarchy for travel time (ms) is being built (" +
                             percent[1].str() + " %); try again in a moment."));
    // Length comes after travel time: not started yet.
    EXPECT_EQ(get(port, "/contractionHierarchies?" + route + "&travelTime=false"),
              refusal(5, "The contraction hierarchy for length (cm) is being built (0 %); try "
                         "again in a moment."));
    // Every other algorithm serves meanwhile, with the same routes as later.
    const std::string fastest = routeOf(port, "bidirectionalDijkstra", true);
    // These two routes, from algorithms that need no preparation, are the measure for the others
    // in this test.
    const std::string shortest = routeOf(port, "dijkstra", false);
    EXPECT_EQ(routeOf(port, "astar", true), fastest);
    // Nothing has reached the file while the first hierarchy is still held.
    EXPECT_EQ(storedHierarchies(), "");
    // The landmarks come before the hierarchies: ALT serves by now.
    ASSERT_TRUE(server.waitForConsole("Landmarks stored in " + graphFile + ".\n", 30s))
        << server.console();
    EXPECT_EQ(routeOf(port, "alt", true), fastest);
    EXPECT_EQ(routeOf(port, "alt", false), shortest);

    // Creates the empty file and closes it at once, which opens the gate. The braces matter: with
    // parentheses the line would declare a variable named gate.
    std::ofstream{gate};
    // Length is built second, so once it is stored both metrics can be asked for.
    ASSERT_TRUE(server.waitForConsole(
        "Contraction hierarchy for length (cm) stored in " + graphFile + ".", 60s))
        << server.console();
    EXPECT_EQ(routeOf(port, "contractionHierarchies", true), fastest);
    EXPECT_EQ(routeOf(port, "contractionHierarchies", false), shortest);
    EXPECT_EQ(storedHierarchies(), "travel time (ms), length (cm)");
    // Makes the server end. Reading the console after the exit gives its whole output.
    server.press();
    EXPECT_EQ(server.waitForExit(), 0) << server.console();
    const std::string console = server.console();
    EXPECT_NE(console.find("Contraction hierarchy for travel time (ms) built in"),
              std::string::npos)
        << console;
    // Listening came before the first build was done.
    EXPECT_LT(console.find("Starting HTTP Server on port"),
              console.find("Contraction hierarchy for travel time (ms) built in"));
}

// The customizable hierarchy: ordered on a thread of the listening server,
// then customized per metric; a later start with -b none customizes the
// stored order again, since customizations are not stored.
TEST_F(BackgroundContractionServer, PreparesTheCustomizableHierarchyBehindTheListeningServer) {
    const std::string gate = temporary.file("go");
    // Holds only the customizable hierarchy. The contraction hierarchies are not held and go on
    // being built meanwhile.
    ASSERT_EQ(setenv("ORVANE_HOLD_CUSTOMIZATION", gate.c_str(), 1), 0);
    const int port = freePort();
    ServerProcess server(ROUTE_PLANNING_PROGRAM,
                         {"-d", FIXTURE_ROOT, "-m", graphFile, "-p", std::to_string(port)});
    unsetenv("ORVANE_HOLD_CUSTOMIZATION");
    ASSERT_TRUE(waitUntilListening(server, port, 30s)) << server.console();
    // One node order serves both metrics, so both are refused with the same progress. The first
    // letter tells them apart: only "travel time (ms)" begins with a t.
    for (const char* metric : {"travel time (ms)", "length (cm)"})
        EXPECT_EQ(get(port, std::string("/customizableContractionHierarchies?") + route +
                                "&travelTime=" + (metric[0] == 't' ? "true" : "false")),
                  refusal(5, std::string("The customizable contraction hierarchy for ") + metric +
                                 " is being prepared (ordering the nodes, 0 %); try again in a "
                                 "moment."));
    const std::string fastest = routeOf(port, "bidirectionalDijkstra", true);
    const std::string shortest = routeOf(port, "dijkstra", false);

    std::ofstream{gate};
    ASSERT_TRUE(server.waitForConsole("Customized the hierarchy for length (cm) in ", 60s))
        << server.console();
    EXPECT_EQ(routeOf(port, "customizableContractionHierarchies", true), fastest);
    EXPECT_EQ(routeOf(port, "customizableContractionHierarchies", false), shortest);
    // The contraction hierarchies are made independently of the customizable one. Ending the
    // server before the last of them is stored would leave the check of the file below without it.
    ASSERT_TRUE(server.waitForConsole(
        "Contraction hierarchy for length (cm) stored in " + graphFile + ".", 60s))
        << server.console();
    server.press();
    EXPECT_EQ(server.waitForExit(), 0) << server.console();
    const std::string console = server.console();
    EXPECT_LT(console.find("Starting HTTP Server on port"),
              console.find("Nested dissection: 100 %"))
        << console;
    // Stored beside the hierarchies and the landmarks, none of them lost.
    EXPECT_NE(console.find("Customizable contraction hierarchy topology stored in " + graphFile),
              std::string::npos)
        << console;
    EXPECT_EQ(storedHierarchies(), "travel time (ms), length (cm)");

    // The first server has ended, so the second finds the finished file. With -b none it may build
    // nothing, and what it serves must come from there.
    const int again = freePort();
    ServerProcess second(ROUTE_PLANNING_PROGRAM, {"-d", FIXTURE_ROOT, "-m", graphFile, "-p",
                                                  std::to_string(again), "-b", "none"});
    // Customizing is still done under -b none, because it is needed at each start; only the
    // ordering is spared.
    ASSERT_TRUE(second.waitForConsole("Customized the hierarchy for length (cm) in ", 60s))
        << second.console();
    EXPECT_EQ(routeOf(again, "customizableContractionHierarchies", true), fastest);
    // ALT answers for length from the landmarks the first server stored.
    EXPECT_EQ(routeOf(again, "alt", false), shortest);
    second.press();
    EXPECT_EQ(second.waitForExit(), 0) << second.console();
    // The message shows that the order was read and not computed a second time.
    EXPECT_NE(second.console().find("Customizable contraction hierarchy topology read from " +
                                    graphFile + "."),
              std::string::npos)
        << second.console();
}

TEST_F(BackgroundContractionServer, BuildsNothingWhenToldNotToAndSaysSo) {
    const int port = freePort();
    ServerProcess server(ROUTE_PLANNING_PROGRAM, {"-d", FIXTURE_ROOT, "-m", graphFile, "-p",
                                                  std::to_string(port), "-b", "none"});
    ASSERT_TRUE(waitUntilListening(server, port, 30s)) << server.console();
    // No Retry-After here: without a build under way, asking again would bring the same answer.
    // The message names the command that helps instead.
    for (const char* metric : {"travel time (ms)", "length (cm)"})
        EXPECT_EQ(get(port, std::string("/contractionHierarchies?") + route +
                                "&travelTime=" + (metric[0] == 't' ? "true" : "false")),
                  refusal(0, std::string("The contraction hierarchy for ") + metric +
                                 " is not available: the server was started with -b none; "
                                 "orvane-graph contract " +
                                 graphFile + " builds it."));
    EXPECT_EQ(get(port, "/alt?" + route + "&travelTime=false"),
              refusal(0, "The landmarks for length (cm) are not available: the server was "
                         "started with -b none; orvane-graph landmarks " +
                             graphFile + " selects them."));
    EXPECT_EQ(get(port, "/customizableContractionHierarchies?" + route + "&travelTime=true"),
              refusal(0, "The customizable contraction hierarchy for travel time (ms) is not "
                         "available: the server was started with -b none; a start without it "
                         "orders the nodes and stores the order in " +
                             graphFile + "."));
    // Dijkstra needs nothing prepared, so it answers even here.
    EXPECT_NE(routeOf(port, "dijkstra", true).find(" m, "), std::string::npos);
    server.press();
    EXPECT_EQ(server.waitForExit(), 0) << server.console();
    // Looked at after the exit, so that a build begun late would show as well. Each of the three
    // texts belongs to one kind of preparation: hierarchies, node order and landmarks.
    EXPECT_EQ(server.console().find("built in"), std::string::npos) << server.console();
    EXPECT_EQ(server.console().find("Nested dissection"), std::string::npos) << server.console();
    EXPECT_EQ(server.console().find("Landmarks selected"), std::string::npos) << server.console();
    EXPECT_EQ(storedHierarchies(), "");
}

TEST_F(BackgroundContractionServer, SaysSoWhenTheBuildDies) {
    const std::string gate = temporary.file("go");
    // The gate file is never created in this test, so the building process stays at its first
    // round, there to be killed.
    ASSERT_EQ(setenv("ORVANE_HOLD_CONTRACTION", gate.c_str(), 1), 0);
    const int port = freePort();
    ServerProcess server(ROUTE_PLANNING_PROGRAM,
                         {"-d", FIXTURE_ROOT, "-m", graphFile, "-p", std::to_string(port)});
    unsetenv("ORVANE_HOLD_CONTRACTION");
    ASSERT_TRUE(waitUntilListening(server, port, 30s)) << server.console();
    ASSERT_TRUE(server.waitForConsole("Contraction hierarchy for travel time (ms): ", 30s))
        << server.console();
    // The building process is forked by the run host, the server's only
    // child, and is the host's only child while no query runs.
    const std::vector<int> hosts = childrenOf(server.pid());
    // The counts are asserted before the indexing, and they make sure that the signal below goes
    // to the building process and no other.
    ASSERT_EQ(hosts.size(), 1u);
    const std::vector<int> children = childrenOf(hosts[0]);
    ASSERT_EQ(children.size(), 1u);
    // SIGKILL cannot be caught, so the process has no chance to report its own end; the server has
    // to notice it from outside.
    ASSERT_EQ(kill(children[0], SIGKILL), 0);
    ASSERT_TRUE(server.waitForConsole("stopped before it was done", 10s)) << server.console();
    // One process builds both metrics in turn, so its death also ends the hierarchy for length,
    // which had not been started.
    for (const char* metric : {"travel time (ms)", "length (cm)"})
        EXPECT_EQ(get(port, std::string("/contractionHierarchies?") + route +
                                "&travelTime=" + (metric[0] == 't' ? "true" : "false")),
                  refusal(0, std::string("The contraction hierarchy for ") + metric +
                                 " is not available: its build stopped before it was done "
                                 "(killed by signal 9 (Killed))."));
    // Losing the build does not take the server down: algorithms that need no hierarchy still
    // answer, and the exit code below is still 0.
    EXPECT_NE(routeOf(port, "bidirectionalDijkstra", true).find(" m, "), std::string::npos);
    server.press();
    EXPECT_EQ(server.waitForExit(), 0) << server.console();
}

} // namespace
