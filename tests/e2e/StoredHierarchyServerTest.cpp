// The route-planning server on a graph file of Monaco: the first start
// builds the contraction hierarchies and selects the landmarks and stores
// them in the file, the second reads them from it and answers the same.
#include "ProgramTest.h"
#include "TemporaryFolder.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

using namespace Testing;

namespace {

std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

class StoredHierarchyServer : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temporary.path();
        ASSERT_FALSE(folder.empty());
        graphFile = folder + "/monaco.graph";
        Import::LoadedRoadGraph monaco;
        std::string error;
        ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
        ASSERT_TRUE(Graph::writeGraphFile(graphFile, monaco.graph, error)) << error;
    }

    // Starts the server on the graph file, waits for the line `said` gives
    // for each metric on its console, answers one route of each metric and
    // stops it; returns what the two routes said, run times left out.
    std::string serveOnce(const std::string& said, std::string& console) {
        const int port = freePort();
        ServerProcess server(ROUTE_PLANNING_PROGRAM,
                             {"-d", FIXTURE_ROOT, "-m", graphFile, "-p", std::to_string(port)});
        // Building comes before listening; on a busy machine it takes a
        // while. The metrics' stored hierarchies are checked side by side,
        // so either may be ready first.
        for (const char* metric : {"travel time (ms)", "length (cm)"})
            EXPECT_TRUE(server.waitForConsole(
                "Contraction hierarchy for " + std::string(metric) + " " + said, 60s))
                << server.console();
        EXPECT_TRUE(waitUntilListening(server, port, 60s)) << server.console();
        // The customizable hierarchy is customized behind the listening server.
        EXPECT_TRUE(server.waitForConsole("Customized the hierarchy for length (cm) in ", 60s))
            << server.console();
        std::string answers;
        for (const char* algorithm :
             {"contractionHierarchies", "alt", "customizableContractionHierarchies"}) {
            for (const char* travelTime : {"true", "false"}) {
                const auto results = nlohmann::json::parse(
                    bodyOf(get(port, std::string("/") + algorithm +
                                         "?SourceLat=43.73934&SourceLon=7.42745&TargetLat=43.72930"
                                         "&TargetLon=7.41600&searchSpace=false&travelTime=" +
                                         travelTime)))["ResultSet"];
                const auto& result = results[0];
                answers += result["Pathes"].dump();
                for (const auto& [name, value] : result["Parameter"].items())
                    if (name != "Run time (ms)")
                        answers += name + "=" + value.dump();
                // ALT's landmarks.
                if (results.size() > 1)
                    answers += results[1].dump();
            }
        }
        server.press();
        EXPECT_EQ(server.waitForExit(), 0) << server.console();
        console = server.console();
        return answers;
    }

    TemporaryFolder temporary{"orvane-stored-hierarchy"};
    std::string folder;
    std::string graphFile;
};

TEST_F(StoredHierarchyServer, SecondStartReadsTheHierarchiesTheFirstStored) {
    std::string firstConsole, secondConsole;
    const std::string first = serveOnce("stored in " + graphFile + ".", firstConsole);
    EXPECT_NE(firstConsole.find("Contraction hierarchy for length (cm) built in"),
              std::string::npos)
        << firstConsole;
    const std::string second = serveOnce("read from " + graphFile + ".", secondConsole);
    EXPECT_NE(secondConsole.find("Contraction hierarchy for travel time (ms) read from " +
                                 graphFile + "."),
              std::string::npos)
        << secondConsole;
    EXPECT_EQ(secondConsole.find("built in"), std::string::npos) << secondConsole;
    // The landmarks are stored after the hierarchies, keeping them.
    EXPECT_NE(firstConsole.find("Landmarks stored in " + graphFile + "."), std::string::npos)
        << firstConsole;
    EXPECT_NE(secondConsole.find("Landmarks for length (cm) read from " + graphFile + "."),
              std::string::npos)
        << secondConsole;
    EXPECT_EQ(secondConsole.find("selected in"), std::string::npos) << secondConsole;
    EXPECT_NE(firstConsole.find("Customizable contraction hierarchy topology stored in " +
                                graphFile + "."),
              std::string::npos)
        << firstConsole;
    EXPECT_NE(secondConsole.find("Customizable contraction hierarchy topology read from " +
                                 graphFile + "."),
              std::string::npos)
        << secondConsole;
    EXPECT_NE(first.find("\"L16\""), std::string::npos) << first;
    EXPECT_NE(first.find("Length (m)"), std::string::npos) << first;
    EXPECT_EQ(first, second);
}

} // namespace
