// The route-planning server given a DIMACS map directly: the first start
// converts it into a graph file kept beside it (or in the folder of -k), the
// next maps that file, and a map changed in any way (here: its bytes alone,
// size and time kept) is converted again.
#include "ProgramTest.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Testing;

namespace {

// Four nodes along a street near Monaco, 1 to 4 a chain of 1 s arcs and a
// direct 5 s arc; both directions each.
const std::string coordinates = "p aux sp co 4\n"
                                "v 1 7420000 43730000\n"
                                "v 2 7421000 43730000\n"
                                "v 3 7422000 43730000\n"
                                "v 4 7423000 43730000\n";
std::string arcs(const std::string& middleWeight) {
    return "p sp 4 8\n"
           "a 1 2 1000\na 2 1 1000\n"
           "a 2 3 " +
           middleWeight + "\na 3 2 " + middleWeight +
           "\n"
           "a 3 4 1000\na 4 3 1000\n"
           "a 1 4 5000\na 4 1 5000\n";
}

std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

class ConvertedMapServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temporary.path().empty());
        map = temporary.write("street.gr", arcs("1000"));
        temporary.write("street.co", coordinates);
    }

    // Starts the server on the map, answers one fastest route from node 1 to
    // node 4 and stops; returns its travel time, and the console in `console`.
    std::string serveOnce(const std::vector<std::string>& options, std::string& console) {
        const int port = freePort();
        std::vector<std::string> arguments{"-d", FIXTURE_ROOT,         "-m", map,
                                           "-p", std::to_string(port), "-b", "none"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ServerProcess server(ROUTE_PLANNING_PROGRAM, arguments);
        EXPECT_TRUE(waitUntilListening(server, port, 30s)) << server.console();
        const std::string response =
            get(port, "/dijkstra?SourceLat=43.73&SourceLon=7.42"
                      "&TargetLat=43.73&TargetLon=7.423&searchSpace=false");
        server.press();
        EXPECT_EQ(server.waitForExit(), 0) << server.console();
        console = server.console();
        const auto result = nlohmann::json::parse(bodyOf(response), nullptr, false);
        if (result.is_discarded())
            return "unreadable: " + response;
        return result["ResultSet"][0]["Parameter"].value("Travel time (s)", "none");
    }

    TemporaryFolder temporary{"orvane-converted-map"};
    std::string map;
};

TEST_F(ConvertedMapServer, ConvertsOnceMapsItWhileUnchangedAndConvertsAChangedMapAgain) {
    const std::string graphFile = map + ".graph";
    std::string console;
    EXPECT_EQ(serveOnce({}, console), "3.000");
    EXPECT_NE(console.find("Converted " + map + " into " + graphFile +
                           "; later starts map it while the map is unchanged."),
              std::string::npos)
        << console;
    struct stat converted;
    ASSERT_EQ(stat(graphFile.c_str(), &converted), 0);

    EXPECT_EQ(serveOnce({}, console), "3.000");
    EXPECT_NE(
        console.find("Mapping " + graphFile + ", converted from " + map + " at an earlier start."),
        std::string::npos)
        << console;
    EXPECT_EQ(console.find("Converted"), std::string::npos) << console;
    // The import's figures come from the file as well.
    EXPECT_NE(console.find("4 nodes, 8 arcs (0 of 4 nodes dropped"), std::string::npos) << console;
    struct stat mapped;
    ASSERT_EQ(stat(graphFile.c_str(), &mapped), 0);
    EXPECT_EQ(mapped.st_ino, converted.st_ino);

    // The middle arc becomes slower; same size, and the old time put back,
    // so that only the bytes tell.
    struct stat before;
    ASSERT_EQ(stat(map.c_str(), &before), 0);
    temporary.write("street.gr", arcs("9000"));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, map.c_str(), times, 0), 0);
    EXPECT_EQ(serveOnce({}, console), "5.000");
    EXPECT_NE(console.find("Converted again: " + map +
                           ", the options or the program changed since " + graphFile +
                           " was converted."),
              std::string::npos)
        << console;
    EXPECT_EQ(serveOnce({}, console), "5.000");
    EXPECT_NE(console.find("Mapping " + graphFile), std::string::npos) << console;

    // Other options build another graph: converted again too.
    EXPECT_EQ(serveOnce({"-c", "all"}, console), "5.000");
    EXPECT_NE(console.find("Converted again: "), std::string::npos) << console;
}

TEST_F(ConvertedMapServer, KeepsItInTheCacheFolderOrSaysWhyNot) {
    const std::string cache = temporary.file("cache/maps");
    std::string console;
    EXPECT_EQ(serveOnce({"-k", cache}, console), "3.000");
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(cache))
        kept.push_back(entry.path().filename().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("street.gr-", 0), 0u) << kept[0];
    EXPECT_FALSE(std::filesystem::exists(map + ".graph"));
    EXPECT_EQ(serveOnce({"-k", cache}, console), "3.000");
    EXPECT_NE(console.find("Mapping " + cache + "/" + kept[0]), std::string::npos) << console;

    // A folder that cannot be made: served all the same, from memory.
    const std::string blocked = temporary.write("blocked", "a file, not a folder");
    EXPECT_EQ(serveOnce({"-k", blocked + "/maps"}, console), "3.000");
    EXPECT_NE(console.find("Could not keep the converted map (" + blocked + "/maps: "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("it is imported at every start"), std::string::npos) << console;
}

} // namespace
