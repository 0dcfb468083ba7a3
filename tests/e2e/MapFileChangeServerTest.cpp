// The route-planning server serving a graph file that is written under it:
// in place (overwritten or truncated) every query is refused with 503 before
// it reads the mapping; replaced by rename, the mapped file stays as it was
// and queries go on.
#include "ProgramTest.h"
#include "TemporaryFolder.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/CustomizableContractionHierarchy/CCHStorage.h"
#include "Routing/Landmarks/LandmarkStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace Testing;

namespace {

const std::string route = "/dijkstra?SourceLat=43.73934&SourceLon=7.42745&TargetLat=43.72930"
                          "&TargetLon=7.41600&searchSpace=false";

std::string statusLine(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

class MapFileChangeServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temporary.path().empty());
        graphFile = temporary.path() + "/live.graph";
        Import::LoadedRoadGraph monaco;
        std::string error;
        ASSERT_TRUE(Import::loadRoadGraph(MONACO_FILE, {}, monaco, error)) << error;
        ASSERT_TRUE(Graph::writeGraphFile(graphFile, monaco.graph, error)) << error;
        // With its landmarks and its customizable hierarchy's topology
        // stored already, the server stores nothing into the file at start,
        // so the file mapped is the one at the path.
        for (int stored = 0; stored < 2; ++stored) {
            const std::optional<Graph::GraphFile> file = Graph::GraphFile::open(graphFile, error);
            ASSERT_TRUE(file) << error;
            std::ostringstream log;
            if (stored == 0)
                Routing::loadOrSelectLandmarks(file->graph(), &*file, log);
            else
                Routing::loadOrBuildCCHTopology(file->graph(), &*file, log);
        }
        port = freePort();
        // No hierarchies: nothing is built behind the server.
        server = std::make_unique<ServerProcess>(
            ROUTE_PLANNING_PROGRAM,
            std::vector<std::string>{"-d", FIXTURE_ROOT, "-m", graphFile, "-p",
                                     std::to_string(port), "-b", "none"});
        ASSERT_TRUE(waitUntilListening(*server, port, 60s)) << server->console();
        // The server itself reads the mapping until the stored topology is
        // customized; the file changes only after that.
        ASSERT_TRUE(server->waitForConsole("Customized the hierarchy for length (cm) in ", 60s))
            << server->console();
        ASSERT_EQ(statusLine(get(port, route)), "HTTP/1.1 200 OK") << server->console();
    }
    void TearDown() override {
        server->press();
        EXPECT_EQ(server->waitForExit(), 0) << server->console();
    }

    std::string refusal(const std::string& how) const {
        const std::string body =
            "{\"Error\":\"The map file " + graphFile + " changed since the server loaded it (" +
            how +
            " in place), so its answers could be wrong; the server must be restarted to serve "
            "the new map. Replace graph files by rename (as orvane-graph import does).\"}";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    TemporaryFolder temporary{"orvane-map-change"};
    std::string graphFile;
    int port = 0;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(MapFileChangeServer, OverwrittenInPlaceIsRefusedWith503) {
    {
        // Same size, other bytes: what `cp other.graph live.graph` does.
        std::fstream file(graphFile, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(graphFile) / 2));
        file.write("\xff\xff\xff\xf0", 4);
    }
    for (const char* algorithm : {"/dijkstra", "/astar", "/alt"}) {
        const std::string path = algorithm + route.substr(route.find('?'));
        EXPECT_EQ(get(port, path), refusal("overwritten")) << path;
    }
    // The road segments under a click are read from the mapping too.
    EXPECT_EQ(get(port, "/roadSegment?lat=43.73934&lng=7.42745"), refusal("overwritten"));
    // What was built at start from memory still answers.
    EXPECT_EQ(statusLine(get(port, "/bounding_box")), "HTTP/1.1 200 OK");
}

TEST_F(MapFileChangeServer, TruncatedInPlaceIsRefusedWith503NotASignal) {
    std::filesystem::resize_file(graphFile, std::filesystem::file_size(graphFile) / 2);
    EXPECT_EQ(get(port, route), refusal("truncated"));
    EXPECT_EQ(server->console().find("signal"), std::string::npos) << server->console();
}

TEST_F(MapFileChangeServer, ReplacedByRenameKeepsServingTheMappedFile) {
    const std::string replacement = temporary.path() + "/other.graph";
    std::filesystem::copy_file(graphFile, replacement);
    {
        std::fstream file(replacement, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(replacement) / 2));
        file.write("\xff\xff\xff\xf0", 4);
    }
    std::filesystem::rename(replacement, graphFile);
    const std::string answer = get(port, route);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(bodyOf(answer).find("\"Travel time (s)\""), std::string::npos) << answer;
}

} // namespace
