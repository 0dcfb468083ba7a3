// The shipped program, assembled with its demonstration data, as the
// front-end meets it over HTTP.
#include "ExpectedAnswers.h"
#include "ProcFiles.h"
#include "ProgramTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace Testing;

namespace {

// Sends requests to the real server and compares whole responses, headers included, with expected
// documents, and the console with the expected trace. The fixture starts a server of its own for
// each test, so nothing passes from one test to the next, while the requests within a test meet
// the same process. Console text is awaited rather than read at once, since it may arrive after
// the answer. The last test starts its server by hand, because it needs a standard output that
// nobody reads.
const std::string program = DEMONSTRATION_PROGRAM;
const std::string fixtureRoot = FIXTURE_ROOT;

// A response without a blank line gives an empty body; parsing that throws here, which fails the
// test.
std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

const std::string& catalogue = demonstrationCatalogue;
const std::string& boundingBox = demonstrationBoundingBox;

// Positions a few metres from data points 0 and 5.
const std::string helloQuery = "/halloWorldServlet?SourceLat=49.01377&SourceLon=8.42029"
                               "&TargetLat=49.00925&TargetLon=8.40393";

std::string helloDocument(const std::string& aBool, const std::string& aDouble,
                          const std::string& anInt) {
    return helloWorldDocument({"49.013747", "8.420266"}, {"49.009232", "8.403902"}, aBool, aDouble,
                              anInt);
}

class DemonstrationServer : public ProgramTest {
protected:
    void SetUp() override { start(program, fixtureRoot); }
};

} // namespace

TEST_F(DemonstrationServer, CatalogueListsBothEntriesWhateverTheQuery) {
    EXPECT_EQ(get(port, "/algorithms_information"), jsonAnswer(catalogue));
    EXPECT_EQ(get(port, "/algorithms_information?Key=x"), jsonAnswer(catalogue));
    EXPECT_TRUE(
        server->waitForConsole("Requesting /algorithms_information\033[0m\n"
                               "Dumping information about algorithms... done (807 bytes)\n"));
}

TEST_F(DemonstrationServer, BoundingBoxOfTheEightPoints) {
    // Pins the expected text itself, so that a slip in the shared constant shows up before the
    // server is blamed.
    ASSERT_EQ(boundingBox.size(), 106u);
    EXPECT_EQ(get(port, "/bounding_box"), jsonAnswer(boundingBox));
}

TEST_F(DemonstrationServer, JsonEchoAnswersTheDecodedInput) {
    // Covers both ways of writing special characters: percent codes and a plus sign for the space.
    // The decoded text is the 16 characters the console reports below.
    EXPECT_EQ(get(port, "/jsonservlet?input=%7B%22route%22%3A+%5B1%2C2%5D%7D"),
              jsonAnswer("{\"route\": [1,2]}"));
    EXPECT_TRUE(
        server->waitForConsole("returned 16 chars.\nThe calculation has been completed.\n\n"));
    // An empty input and an absent one are treated alike: both answer an empty object.
    EXPECT_EQ(get(port, "/jsonservlet?input="), jsonAnswer("{}"));
    EXPECT_EQ(get(port, "/jsonservlet"), jsonAnswer("{}"));
    EXPECT_TRUE(server->waitForConsole("no result\nThe calculation has been completed.\n\n"));
}

TEST_F(DemonstrationServer, HelloWorldRunsBetweenTheNearestPoints) {
    EXPECT_EQ(get(port, helloQuery), jsonAnswer(helloDocument("true", "3.1415926", "42")));
    // The number in brackets is the loopback address as one integer, 127 * 16777216 + 1. The first
    // list shows the parameters as text, the second after conversion: true becomes 1, 3.1415926 is
    // printed with six digits, and 3723 seconds split into 3600 + 120 + 3.
    const std::string trace = "\n\033[1;34m[2130706433] Requesting /halloWorldServlet\033[0m\n"
                              "   Parameter(aBool) = true\n"
                              "   Parameter(aDouble) = 3.1415926\n"
                              "   Parameter(aTime) = 3723\n"
                              "   Parameter(anInt) = 42\n"
                              "   Source = 0\n"
                              "   Target = 5\n"
                              "You are running the Hello World Algorithm!\n"
                              "Your input parameters are:\n"
                              "   anInt   = 42\n"
                              "   aBool   = 1\n"
                              "   aDouble = 3.14159\n"
                              "   aTime   = 3723 (1h 2m 3s)\n"
                              "The calculation has been completed.\n\n";
    EXPECT_TRUE(server->waitForConsole(trace)) << server->console();
}

TEST_F(DemonstrationServer, QueryValuesAreUsedAndReportedDecoded) {
    // Three rules in one query: abool is accepted for aBool, the first of two values for anInt
    // wins, and a time of 0 is a value of its own that does not fall back to the default 3723.
    EXPECT_EQ(get(port, helloQuery + "&abool=false&aDouble=2.5&anInt=7&anInt=8&aTime=0"),
              jsonAnswer(helloDocument("false", "2.5", "7")));
    EXPECT_TRUE(server->waitForConsole("   aBool   = 0\n   aDouble = 2.5\n   aTime   = 0 (0s)\n"));
    // Nothing carries over from the previous request.
    EXPECT_EQ(get(port, helloQuery), jsonAnswer(helloDocument("true", "3.1415926", "42")));
}

TEST_F(DemonstrationServer, OnePositionMarksThatNode) {
    const auto source = nlohmann::json::parse(
        bodyOf(get(port, "/halloWorldServlet?SourceLat=49.01377&SourceLon=8.42029")));
    EXPECT_EQ(source["ResultSet"][0]["Info"], "Source Node");
    EXPECT_EQ(source["ResultSet"][0]["Nodes"][0]["Info"], "S");
    EXPECT_EQ(source["ResultSet"][0]["Nodes"][0]["Pos"]["Lat"], 49.013747);
    // Parameters are strings in the document, unlike the positions, which are numbers.
    EXPECT_EQ(source["ResultSet"][0]["Parameter"]["aTime"], "3723");
    const auto target = nlohmann::json::parse(
        bodyOf(get(port, "/halloWorldServlet?TargetLat=49.00925&TargetLon=8.40393")));
    EXPECT_EQ(target["ResultSet"][0]["Info"], "Target Node");
    EXPECT_EQ(target["ResultSet"][0]["Nodes"][0]["Pos"]["Lon"], 8.403902);
    // With neither position the answer is still a complete document with status 200, only without
    // results.
    EXPECT_EQ(get(port, "/halloWorldServlet"),
              jsonAnswer("{\n    \"ResultSet\":[\n        \n    ]\n}"));
}

TEST_F(DemonstrationServer, HostileParameterValuesStillGiveValidJson) {
    // Decoded, anInt is a quote, a closing brace and the start of a member named x, which would
    // end the object early if written unescaped. aDouble becomes a backslash, a quote, a line
    // break and an escape character.
    const std::string response =
        get(port, helloQuery + "&anInt=%22%7D%2C%22x%22%3A%22&aDouble=%5C%22%0A%1B");
    const auto document = nlohmann::json::parse(bodyOf(response));
    EXPECT_EQ(document["ResultSet"][0]["Parameter"]["anInt"], "\"},\"x\":\"");
    EXPECT_EQ(document["ResultSet"][0]["Parameter"]["aDouble"], "\\\"\n\x1b");
    // Still just aBool, aDouble, aTime and anInt.
    EXPECT_EQ(document["ResultSet"][0]["Parameter"].size(), 4u);
}

TEST_F(DemonstrationServer, ConcurrentClientsGetExactAnswersAndNoChildIsLeft) {
    const std::string style =
        "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n\r\n" + readFile(fixtureRoot + "/style.css");
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"/algorithms_information", jsonAnswer(catalogue)},
        {"/bounding_box", jsonAnswer(boundingBox)},
        {"/jsonservlet?input=%5B%5D", jsonAnswer("[]")},
        {helloQuery, jsonAnswer(helloDocument("true", "3.1415926", "42"))},
        {"/style.css", style},
    };
#ifdef CONCURRENT_CLIENTS
    // The build can set another number of clients; otherwise 20 clients of 10 rounds make 200
    // requests.
    constexpr int clients = CONCURRENT_CLIENTS;
#else
    constexpr int clients = 20;
#endif
    constexpr int rounds = 10;
    // Counted by all client threads at once, hence atomic; the test looks at the sum after they
    // have ended.
    std::atomic<int> wrong{0};
    std::vector<std::future<void>> running;
    for (int client = 0; client < clients; ++client) {
        // The launch policy is needed: without it a task may be put off until get() and the
        // clients would run one after another. The client number is copied because the loop
        // changes it; the rest is captured by reference and outlives the tasks, which are awaited
        // below.
        running.push_back(std::async(std::launch::async, [&, client] {
            for (int round = 0; round < rounds; ++round) {
                // Each client starts at another request and moves on by one per round, so
                // different requests overlap. Client 3 in round 4 takes 7 % 5 = 2, the JSON echo;
                // ten rounds visit each of the five twice.
                const auto& [target, expected] = requests[(client + round) % requests.size()];
                if (get(port, target, 30s) != expected)
                    ++wrong;
            }
        }));
    }
    for (auto& client : running)
        client.get();
    EXPECT_EQ(wrong.load(), 0);
    // The last answer ends before its child does; that child is gone soon.
    for (int wait = 0; wait < 200 && !childrenOf(server->pid()).empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // process ids that remain.
    EXPECT_EQ(childrenOf(server->pid()), std::vector<int>{});
}

// Standard output closed before the first line is written (an operator's
// pipe that has gone): every write fails, and the server serves on.
TEST(DemonstrationServerStart, ClosedStandardOutputDoesNotEndTheServer) {
    // A key press to a server that has died must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    const int port = freePort();
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    // Closed before the fork, so that neither process holds a reading end and the server's very
    // first write finds no reader.
    close(output[0]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A process group of its own lets the kill further down reach the server together with its
        // children.
        setpgid(0, 0);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // After the duplication the originals go. A writing end of the input kept here would stop
        // the server from ever seeing end of file on it.
        close(input[0]);
        close(input[1]);
        close(output[1]);
        const std::string portText = std::to_string(port);
        // The program's path is given twice, as the file to run and as its argument 0. The ignored
        // SIGPIPE set above is inherited through this call.
        execl(program.c_str(), program.c_str(), "-d", fixtureRoot.c_str(), "-p", portText.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit ends the copy of the test
        // process without running its exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    // The console is gone, so trying the port is the way to learn that the server is up; 500
    // attempts 10 ms apart give it about five seconds.
    bool listening = false;
    for (int attempt = 0; attempt < 500 && !listening; ++attempt) {
        listening = canConnect(port);
        if (!listening)
            std::this_thread::sleep_for(10ms);
    }
    // Does not stop the test: returning here would leave the child running and unreaped.
    EXPECT_TRUE(listening);
    if (listening) {
        EXPECT_EQ(get(port, "/style.css"), "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n\r\n" +
                                               readFile(fixtureRoot + "/style.css"));
    }
    (void)!write(input[1], "x", 1);
    // -1 stands for a child not yet reaped and is restored after every unsuccessful poll, so that
    // the check after the loop can rely on it.
    int status = -1;
    for (int wait = 0; wait < 500; ++wait) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
        std::this_thread::sleep_for(10ms);
    }
    if (status == -1) {
        // The negative number addresses the whole group. The blocking wait then reaps the server,
        // whose status now tells of a signal, so the final check fails.
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(input[1]);
    // The exit code has a meaning only after a normal exit, so that is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << (WIFSIGNALED(status) ? " (signal)" : "");
}
