// Servlet runs forked by a run host (the test server with -H): who forks
// them, what a child holds, that the answers are those of the server's own
// forks, and what the server does once its host has gone.
#include "ExpectedAnswers.h"
#include "ProcFiles.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Testing;

namespace {

const std::string program = TEST_SERVER_PROGRAM;
const std::string fixtureRoot = FIXTURE_ROOT;

class Server {
public:
    explicit Server(std::vector<std::string> options) : port(freePort()) {
        options.insert(options.begin(), {"-d", fixtureRoot, "-p", std::to_string(port)});
        process = std::make_unique<ServerProcess>(program, options);
        listening = waitUntilListening(*process, port);
    }
    ~Server() {
        process->press();
        EXPECT_EQ(process->waitForExit(), 0) << process->console();
        EXPECT_EQ(process->errors(), "");
    }
    // The run host: the server's only child.
    int host() const {
        const std::vector<int> children = childrenOf(process->pid());
        return children.size() == 1 ? children[0] : -1;
    }
    int port;
    bool listening = false;
    std::unique_ptr<ServerProcess> process;
};

// Waits (at most 2 s) until `pid` has no children left, not even zombies.
bool childless(int pid) {
    for (int wait = 0; wait < 200 && !childrenOf(pid).empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    return childrenOf(pid).empty();
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::vector<std::string> descriptorNumbers(int pid) {
    std::vector<std::string> numbers;
    for (const std::string& entry : openDescriptors(pid))
        numbers.push_back(entry.substr(0, entry.find(' ')));
    return numbers;
}

} // namespace

TEST(RunHost, ForksEveryRunFromOneThreadWithOnlyTheClientsSocket) {
    Server server({"-H", "on", "-R", "on"});
    ASSERT_TRUE(server.listening);
    auto slow =
        std::async(std::launch::async, [&] { return get(server.port, "/slow?ms=1500&id=1"); });
    ASSERT_TRUE(server.process->waitForConsole("slow 1 start\n")) << server.process->console();
    // The server has 137 threads, its host one.
    const int host = server.host();
    ASSERT_GT(host, 0);
    EXPECT_GT(procEntries(server.process->pid(), "task").size(), 100u);
    EXPECT_EQ(procEntries(host, "task").size(), 1u);
    EXPECT_EQ(readFile("/proc/" + std::to_string(host) + "/comm"), "run host\n");
    const std::vector<int> runs = childrenOf(host);
    ASSERT_EQ(runs.size(), 1u);
    int parent = -1;
    stateOf(runs[0], &parent);
    EXPECT_EQ(parent, host);
    EXPECT_EQ(readFile("/proc/" + std::to_string(runs[0]) + "/comm"), "TestServer\n");
    EXPECT_EQ(descriptorNumbers(runs[0]), (std::vector<std::string>{"0", "1", "2", "3"}));
    const std::vector<std::string> descriptors = openDescriptors(runs[0]);
    ASSERT_EQ(descriptors.size(), 4u);
    EXPECT_EQ(descriptors[3].substr(0, 13), "3 -> socket:[") << descriptors[3];
    EXPECT_EQ(slow.get(), jsonAnswer("{\"id\":1}"));
    EXPECT_TRUE(childless(host));
}

// The same requests, answered by the server's own forks and by its host's.
TEST(RunHost, AnswersAreThoseOfTheServersOwnForks) {
    const std::vector<std::string> targets = {
        "/bytes", "/bytes?case=1", "/bytes?case=2", "/slow?ms=1&id=4&slot=1", "/crash", "/echo/",
    };
    // One slot: a run's answer can reach its client before its slot is free
    // again, and the next run would then name another slot.
    Server direct({"-R", "on", "-j", "1"});
    Server hosted({"-R", "on", "-H", "on", "-j", "1"});
    ASSERT_TRUE(direct.listening && hosted.listening);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string answer = get(hosted.port, target);
        EXPECT_EQ(answer, get(direct.port, target));
        EXPECT_EQ(answer.substr(0, 9), "HTTP/1.1 ") << answer;
    }
    // Each run in a child of its own, which the echo's pid and count show.
    const std::string echo = get(hosted.port, "/echo?x=%20&y");
    const size_t pid = echo.find("{\"pid\":");
    ASSERT_NE(pid, std::string::npos) << echo;
    const int child = std::stoi(echo.substr(pid + 7));
    EXPECT_NE(child, hosted.process->pid());
    EXPECT_NE(child, hosted.host());
    EXPECT_EQ(echo, jsonAnswer("{\"pid\":" + std::to_string(child) +
                               ", \"runs\":1, \"query\":\"x=%20&y\"}"));
}

TEST(RunHost, KeyTimeLimitAndGoneClientEndTheHostsChildren) {
    Server server({"-H", "on", "-R", "on", "-t", "1", "-j", "2"});
    ASSERT_TRUE(server.listening);
    const int host = server.host();
    ASSERT_GT(host, 0);
    // The console's key kills the run; its partial answer is all there is.
    auto hung = std::async(std::launch::async, [&] { return get(server.port, "/hang"); });
    ASSERT_TRUE(server.process->waitForConsole("hang waiting\n"));
    server.process->press();
    ASSERT_EQ(hung.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(hung.get(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial");
    // Beyond the time limit: 504 for a run that wrote nothing.
    const std::string body =
        "{\"Error\":\"The run took longer than the time limit of 1 s and was stopped.\"}";
    EXPECT_EQ(get(server.port, "/slow?ms=60000&id=2"),
              "HTTP/1.1 504 Gateway Timeout\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    // A client that goes has its run killed.
    const int fd = connectTo(server.port);
    sendAll(fd, "GET /slow?ms=60000&id=3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(server.process->waitForConsole("slow 3 start\n"));
    close(fd);
    EXPECT_TRUE(childless(host));
    EXPECT_EQ(server.process->console().find("slow 3 end"), std::string::npos);
    EXPECT_EQ(get(server.port, "/slow?ms=1&id=5"), jsonAnswer("{\"id\":5}"));
    EXPECT_EQ(server.process->waitForExit(0ms), -1);
}

TEST(RunHost, RunsLeaveNoDescriptorOrChildBehind) {
    Server server({"-H", "on", "-R", "on", "-j", "4"});
    ASSERT_TRUE(server.listening);
    const int host = server.host();
    ASSERT_GT(host, 0);
    // The baseline holds no connection: the one that found the server
    // listening may not be closed by its worker yet.
    for (int wait = 0; wait < 500 && !openConnections(server.process->pid()).empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(openConnections(server.process->pid()), std::vector<std::string>{});
    const size_t serverDescriptors = openDescriptors(server.process->pid()).size();
    const std::vector<std::string> hostDescriptors = descriptorNumbers(host);
    ASSERT_EQ(get(server.port, "/bytes"), jsonAnswer(std::string("a\0b", 3)));
    ASSERT_TRUE(childless(host));
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 24; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            return get(server.port, i % 3 == 0 ? "/crash" : "/slow?ms=20&id=" + std::to_string(i));
        }));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(runs[i].get().substr(0, 12), i % 3 == 0 ? "HTTP/1.1 500" : "HTTP/1.1 200");
    for (int i = 0; i < 3; ++i) {
        const int fd = connectTo(server.port);
        sendAll(fd, "GET /slow?ms=60000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::this_thread::sleep_for(50ms);
        close(fd);
    }
    // The client has its answer before the worker lets the connection go,
    // and an abandoned request may reach the host only after its client has
    // gone: everything must be back as it was before the first run within a
    // bound, whenever its child was forked and killed.
    const auto settled = [&] {
        return childrenOf(host).empty() && descriptorNumbers(host) == hostDescriptors &&
               openDescriptors(server.process->pid()).size() == serverDescriptors;
    };
    for (int wait = 0; wait < 500 && !settled(); ++wait)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(childless(host));
    EXPECT_EQ(openDescriptors(server.process->pid()).size(), serverDescriptors);
    EXPECT_EQ(descriptorNumbers(host), hostDescriptors);
}

// A host that cannot fork, or has died: every run is answered as a fork
// that failed, the console says so (a dead host once), and everything else
// is served on.
TEST(RunHost, AHostThatCannotForkOrHasDiedIsAFailedRun) {
    struct Case {
        std::vector<std::string> options;
        bool killHost;
        std::string reason, told;
        int status;
    };
    const std::string gone = "its run host has ended";
    const std::string failed = "Resource temporarily unavailable";
    const std::string goneTold = "ERROR: The run host has ended: no run can start any more.";
    const std::string failedTold = "ERROR: Failure during fork()!";
    const std::vector<Case> cases = {
        {{"-H", "on", "-R", "on"}, true, gone, goneTold, 503},
        {{"-H", "on"}, true, gone, goneTold, 500},
        {{"-H", "on", "-R", "on", "-F", "on"}, false, failed, failedTold, 503},
        {{"-H", "on", "-F", "on"}, false, failed, failedTold, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        SCOPED_TRACE(c.reason);
        const std::string reason = "The server could not start the run (" + c.reason + ")";
        const std::string json = "{\"Error\":\"" + reason + ". Please try again in 1 s.\"}";
        const std::string text = reason + ".";
        const std::string expected =
            c.status == 503
                ? "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                      std::to_string(json.size()) + "\r\nRetry-After: 1\r\n\r\n" + json
                : "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                  "Content-Length: " +
                      std::to_string(text.size()) + "\r\n\r\n" + text;
        Server server(c.options);
        ASSERT_TRUE(server.listening);
        const int host = server.host();
        ASSERT_GT(host, 0);
        if (c.killHost) {
            ASSERT_EQ(kill(host, SIGKILL), 0);
            for (int wait = 0; wait < 200 && stateOf(host) != 'Z'; ++wait)
                std::this_thread::sleep_for(10ms);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(get(server.port, "/slow?ms=1&id=1"), expected);
        EXPECT_EQ(get(server.port, "/style.css"),
                  fileAnswer("text/css", readFile(fixtureRoot + "/style.css")));
        // The console's lines come through a pipe, maybe after the answers.
        const int told = c.killHost ? 1 : 3;
        for (int wait = 0; wait < 200 && countOf(server.process->console(), c.told) < told; ++wait)
            std::this_thread::sleep_for(10ms);
        const std::string console = server.process->console();
        EXPECT_EQ(countOf(console, c.told), told) << console;
        EXPECT_EQ(console.find("slow 1 start"), std::string::npos);
    }
}
