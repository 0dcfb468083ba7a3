// Long work, slow clients and abandoned queries against the real programs
// on 127.0.0.1: each case starts its own server, provokes one fault through
// real sockets, checks the bytes the client sees and how soon the server
// serves again, and stops everything it started. Prints one line of figures
// per case.
//
//   serving_safety_test <demonstration program> <test server> [--short]
//                       [--route-planning <program> <query> [arguments...] --]
//                       [--only <part of a case's name>] [--skip <part of a name>]...
//                       [--part <k>/<n>]
//
// The demonstration program's own time-out (30 s) is waited out in the full
// run; --short meets the cases that wait for a time-out on the test server
// with a 2 s one and uses smaller files. The test server's slow and hanging
// servlets stand in for long algorithm runs; started with -R it has the
// route-planning server's limits. The slow-loris and burst cases go to the
// route-planning server when it is given (with the arguments it needs beside
// -d and -p, and a query to burst), else to that test server.
//
// --part k/n runs the k-th of n shares of the cases (every n-th, from the
// k-th on), so that n processes side by side run each case once; each case
// has its own server, port and files.
//
// Exit status 0 only when every case passed.
#include "ExpectedAnswers.h"
#include "ProcFiles.h"
#include "ServerProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Testing;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double millisecondsSince(Clock::time_point start) {
    return secondsSince(start) * 1000;
}

std::string fixed(double value, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// ---------------------------------------------------------------------------
// Raw client connections.

enum class End { Closed, Reset, TimedOut };

const char* endName(End end) {
    return end == End::Closed ? "clean close" : end == End::Reset ? "reset" : "time-out";
}

struct Received {
    std::string bytes;
    End end = End::TimedOut;
};

// A receive buffer this small makes a server writing a large answer wait
// for the client soon.
constexpr int smallReceiveBuffer = 64 * 1024;

std::string request(const std::string& method, const std::string& target) {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Reads until the server ends the connection, `limit` bytes have come or
// `timeout` has passed.
Received receiveAll(int fd, std::chrono::milliseconds timeout, size_t limit = SIZE_MAX) {
    Received received;
    const auto deadline = Clock::now() + timeout;
    std::vector<char> buffer(1 << 20);
    while (received.bytes.size() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return received;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n =
            recv(fd, buffer.data(), std::min(buffer.size(), limit - received.bytes.size()), 0);
        if (n == 0) {
            received.end = End::Closed;
            return received;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            received.end = errno == ECONNRESET ? End::Reset : End::Closed;
            return received;
        }
        received.bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    return received;
}

bool isPrefixOf(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// True when the server has closed or reset the connection (without waiting).
bool closedByServer(int fd) {
    pollfd state{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&state, 1, 0) <= 0)
        return false;
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// ---------------------------------------------------------------------------
// The document root and the programs.

std::string pseudoRandomBytes(size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = generator();
        std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
}

class FixtureRoot {
public:
    explicit FixtureRoot(size_t bigSize) : big(pseudoRandomBytes(bigSize, 5)) {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temporary != nullptr ? temporary : "/tmp") + "/orvane-safety-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path = pattern;
        write("style.css", style);
        write("big.png", big);
    }
    ~FixtureRoot() {
        for (const char* name : {"style.css", "big.png", "shrinking.png"})
            std::remove((path + "/" + name).c_str());
        rmdir(path.c_str());
    }
    void write(const std::string& name, const std::string& contents) const {
        std::ofstream(path + "/" + name, std::ios::binary) << contents;
    }

    std::string path;
    const std::string style = "body { margin: 0; }\n";
    const std::string big;
};

std::string fileAnswer(const std::string& contentType, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
}

// One program on a free port with its console on a pipe.
class Running {
public:
    Running(const std::string& program, const std::string& root,
            std::vector<std::string> extra = {})
        : port(freePort()) {
        std::vector<std::string> arguments = {"-d", root, "-p", std::to_string(port)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process = std::make_unique<ServerProcess>(program, arguments);
        // The route-planning server prepares its network first.
        listening = process->waitForConsole("Press any key to stop.\n", 120s);
        for (int attempt = 0; listening && attempt < 500 && !canConnect(port); ++attempt)
            std::this_thread::sleep_for(10ms);
        listening = listening && canConnect(port);
    }
    // Stops the program with a key; true when it ended cleanly.
    bool stop() {
        process->press();
        const bool stopped = process->waitForExit(10s) == 0 && process->errors().empty();
        if (!stopped)
            std::cout << "  the server did not stop cleanly; its console:\n"
                      << process->console() << process->errors() << "\n";
        return stopped;
    }

    int port;
    bool listening = false;
    std::unique_ptr<ServerProcess> process;
};

struct Request {
    std::string target;
    std::string expected;
};

struct Outcome {
    bool passed = false;
    std::string figures;
};

struct Programs {
    std::string demonstration;
    std::string testServer;
    // The test server with the route-planning server's limits: its slow and
    // hanging servlets make runs as long as a case needs.
    std::vector<std::string> limitedTestServer = {"-R", "on"};
    // The route-planning server and its arguments beside -d and -p, and a
    // query it answers; without them the limited test server stands in.
    std::string routePlanning;
    std::vector<std::string> routePlanningArguments;
    std::string routePlanningQuery;
    bool shortRun = false;
};

// The program whose time-out the time-out cases wait for.
struct TimeoutServer {
    std::string program;
    std::vector<std::string> arguments;
    int timeoutSeconds;
    int workers;
};

TimeoutServer timeoutServer(const Programs& programs) {
    if (programs.shortRun)
        return {programs.testServer, {"-o", "2"}, 2, 10};
    return {programs.demonstration, {}, 30, 10};
}

// ---------------------------------------------------------------------------
// The cases.

// A client that stops reading for longer than the time-out and then reads on
// must see an error, never a clean end after a gap.
Outcome stalledReader(const Programs& programs, const FixtureRoot& root) {
    const TimeoutServer server = timeoutServer(programs);
    Running running(server.program, root.path, server.arguments);
    if (!running.listening)
        return {false, "server did not start"};
    const std::string expected = fileAnswer("image/png", root.big);
    const int fd = connectTo(running.port, smallReceiveBuffer);
    sendAll(fd, request("GET", "/big.png"));
    const Received first = receiveAll(fd, 5s, 256 * 1024);
    const auto stalled = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(server.timeoutSeconds + 4));
    const Received rest = receiveAll(fd, 20s);
    close(fd);
    const std::string got = first.bytes + rest.bytes;
    const bool prefix = isPrefixOf(got, expected);
    const bool ok =
        rest.end == End::Reset && prefix && got.size() < expected.size() && running.stop();
    return {ok, "stalled " + fixed(secondsSince(stalled), 1) + " s, then " +
                    std::to_string(got.size()) + " of " + std::to_string(expected.size()) +
                    " bytes, " + (prefix ? "a prefix" : "NOT a prefix") + ", then " +
                    endName(rest.end)};
}

// A file that shrinks while it is sent must end in an error.
Outcome truncatedFile(const Programs& programs, const FixtureRoot& root) {
    Running running(programs.demonstration, root.path);
    if (!running.listening)
        return {false, "server did not start"};
    root.write("shrinking.png", root.big);
    const std::string expected = fileAnswer("image/png", root.big);
    const int fd = connectTo(running.port, smallReceiveBuffer);
    sendAll(fd, request("GET", "/shrinking.png"));
    const Received first = receiveAll(fd, 5s, 256 * 1024);
    const size_t shortened = root.big.size() / 2;
    if (truncate((root.path + "/shrinking.png").c_str(), static_cast<off_t>(shortened)) != 0)
        return {false, "could not truncate the file"};
    const Received rest = receiveAll(fd, 20s);
    close(fd);
    const std::string got = first.bytes + rest.bytes;
    const bool prefix = isPrefixOf(got, expected);
    const bool ok = rest.end == End::Reset && prefix && running.stop();
    return {ok, "file cut to " + std::to_string(shortened) + " bytes while sent; client got " +
                    std::to_string(got.size()) + " bytes, " +
                    (prefix ? "a prefix" : "NOT a prefix") + ", then " + endName(rest.end)};
}

// Clients that never read hold every worker; each worker must be free again
// within the time-out, and those clients see a reset.
Outcome neverReadingReaders(const Programs& programs, const FixtureRoot& root) {
    const TimeoutServer server = timeoutServer(programs);
    Running running(server.program, root.path, server.arguments);
    if (!running.listening)
        return {false, "server did not start"};
    std::vector<int> readers;
    for (int i = 0; i < server.workers; ++i) {
        const int fd = connectTo(running.port, smallReceiveBuffer);
        sendAll(fd, request("GET", "/big.png"));
        readers.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    const auto sent = Clock::now();
    const std::string answer =
        get(running.port, "/style.css", std::chrono::seconds(server.timeoutSeconds + 15));
    const double waited = secondsSince(sent);
    // Each reader's time-out ends on its own (CivetWeb looks in 2 s steps);
    // one read before its end would take the whole file.
    std::this_thread::sleep_until(sent + std::chrono::seconds(server.timeoutSeconds + 3));
    int reset = 0;
    for (const int fd : readers) {
        if (receiveAll(fd, 20s).end == End::Reset)
            ++reset;
        close(fd);
    }
    const bool ok = answer == fileAnswer("text/css", root.style) &&
                    waited < server.timeoutSeconds + 3 &&
                    reset == static_cast<int>(readers.size()) && running.stop();
    return {ok, std::to_string(readers.size()) + " readers that never read held all workers; a " +
                    "request made meanwhile was answered after " + fixed(waited, 1) +
                    " s (time-out " + std::to_string(server.timeoutSeconds) + " s); " +
                    std::to_string(reset) + " of them saw a reset"};
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Twenty slow queries whose clients give up at once: the next query must be
// answered within 0.5 s of its arrival.
// With `reset`, each client resets its connection right after its request,
// before the server has read it.
Outcome abandonedQueries(const std::string& program, const std::vector<std::string>& arguments,
                         const FixtureRoot& root, bool reset = false) {
    Running running(program, root.path, arguments);
    if (!running.listening)
        return {false, "server did not start"};
    std::vector<int> abandoned;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(running.port);
        sendAll(fd, request("GET", "/slow?ms=2000&id=" + std::to_string(100 + i)));
        if (reset) {
            const linger now{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
            close(fd);
        } else {
            abandoned.push_back(fd);
        }
    }
    std::this_thread::sleep_for(100ms);
    for (const int fd : abandoned)
        close(fd);
    const auto sent = Clock::now();
    const std::string answer = get(running.port, "/slow?ms=1&id=7", 10s);
    const double waited = millisecondsSince(sent);
    // The children of the abandoned queries are gone soon after.
    for (int wait = 0; wait < 200 && !childrenOf(running.process->pid()).empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    const size_t left = childrenOf(running.process->pid()).size();
    const int started = countOf(running.process->console(), " start\n") - 1;
    const bool ok =
        answer == jsonAnswer("{\"id\":7}") && waited < 500 && left == 0 && running.stop();
    return {ok, "next query answered after " + fixed(waited, 1) + " ms; " +
                    std::to_string(started) + " of the 20 abandoned runs had started, " +
                    std::to_string(left) + " children left"};
}

// A run beyond the time limit is killed: the client gets the JSON error when
// nothing had been written yet, a reset when part of an answer had.
Outcome timeLimit(const Programs& programs, const FixtureRoot& root) {
    std::vector<std::string> arguments = programs.limitedTestServer;
    arguments.insert(arguments.end(), {"-t", "2"});
    Running running(programs.testServer, root.path, arguments);
    if (!running.listening)
        return {false, "server did not start"};
    auto sent = Clock::now();
    const std::string quiet = get(running.port, "/slow?ms=60000", 15s);
    const double quietSeconds = secondsSince(sent);
    const std::string body =
        "{\"Error\":\"The run took longer than the time limit of 2 s and was stopped.\"}";
    const std::string expected = "HTTP/1.1 504 Gateway Timeout\r\nContent-Type: "
                                 "application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;

    sent = Clock::now();
    const int fd = connectTo(running.port);
    sendAll(fd, request("GET", "/hang"));
    const Received partial = receiveAll(fd, 15s);
    close(fd);
    const double partialSeconds = secondsSince(sent);
    const std::string next = get(running.port, "/slow?ms=1&id=3", 5s);
    // The answer is out before its child has quite ended.
    for (int wait = 0; wait < 200 && !childrenOf(running.process->pid()).empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    const bool ok = quiet == expected && quietSeconds >= 2 && quietSeconds < 3.5 &&
                    partial.end == End::Reset &&
                    partial.bytes == "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial" &&
                    partialSeconds < 3.5 && next == jsonAnswer("{\"id\":3}") &&
                    childrenOf(running.process->pid()).empty() && running.stop();
    return {ok, "silent run: " +
                    std::string(quiet == expected ? "504 JSON error" : "WRONG answer") + " after " +
                    fixed(quietSeconds) + " s; run that had written part: " + endName(partial.end) +
                    " after " + fixed(partialSeconds) + " s; next query answered"};
}

// SIGKILL to a server whose child is running: the child dies with it and
// the port can be bound again at once.
Outcome killedServer(const Programs& programs, const FixtureRoot& root) {
    auto running = std::make_unique<Running>(programs.testServer, root.path);
    if (!running->listening)
        return {false, "server did not start"};
    const int port = running->port;
    const int fd = connectTo(port);
    sendAll(fd, request("GET", "/hang"));
    if (!running->process->waitForConsole("hang waiting\n", 5s))
        return {false, "the hanging run did not start"};
    const std::vector<int> children = childrenOf(running->process->pid());
    kill(running->process->pid(), SIGKILL);
    running->process->waitForExit(5s);
    const auto killed = Clock::now();
    bool childGone = false;
    while (!childGone && secondsSince(killed) < 5) {
        // Gone, or a zombie that only waits for its new parent to reap it.
        childGone = std::all_of(children.begin(), children.end(), [](int child) {
            const char state = stateOf(child);
            return state == '?' || state == 'Z';
        });
        if (!childGone)
            std::this_thread::sleep_for(1ms);
    }
    const double childSeconds = secondsSince(killed);
    const Received client = receiveAll(fd, 5s);
    close(fd);
    // Bound the way the server binds it.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(listener);
    running.reset();
    // And a new server on the same port serves.
    ServerProcess again(programs.testServer, {"-d", root.path, "-p", std::to_string(port)});
    // The start line comes before the port is bound.
    bool restarted = again.waitForConsole("Press any key to stop.\n", 10s);
    for (int attempt = 0; restarted && attempt < 500 && !canConnect(port); ++attempt)
        std::this_thread::sleep_for(10ms);
    restarted = restarted && get(port, "/style.css", 5s) == fileAnswer("text/css", root.style);
    again.press();
    const bool stopped = again.waitForExit(10s) == 0;
    const bool ok = !children.empty() && childGone && childSeconds < 1 && bound && restarted &&
                    stopped && client.end != End::TimedOut;
    return {ok, std::to_string(children.size()) + " running child gone " +
                    fixed(childSeconds * 1000, 1) + " ms after the SIGKILL; port bound again " +
                    (bound ? "at once" : "NOT at once") + "; a new server " +
                    (restarted ? "serves on it" : "DID NOT serve")};
}

// N connections that send their head, or their body, a few bytes a second:
// a normal request must be answered within 1 s, and the server must drop
// them within its time-out.
// With `bodiesOnly` every one of them sends a body, and the request made
// meanwhile may wait `probeLimitMs` for a worker to be freed.
Outcome slowLoris(const std::string& program, const std::vector<std::string>& arguments,
                  const FixtureRoot& root, int count, bool bodiesOnly = false,
                  double probeLimitMs = 1000) {
    Running running(program, root.path, arguments);
    if (!running.listening)
        return {false, "server did not start"};
    std::vector<int> slow;
    const auto sendsBody = [&](size_t i) { return bodiesOnly || i % 2 == 1; };
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(running.port);
        sendAll(fd, sendsBody(i) ? "GET /style.css HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n"
                                 : "GET /style.css HTTP/1.1\r\n");
        slow.push_back(fd);
    }
    std::vector<double> closedAfter(slow.size(), -1);
    const auto started = Clock::now();
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling && secondsSince(started) < 20) {
            for (size_t i = 0; i < slow.size(); ++i) {
                if (closedAfter[i] >= 0)
                    continue;
                if (closedByServer(slow[i]))
                    closedAfter[i] = secondsSince(started);
                else
                    sendAll(slow[i], sendsBody(i) ? "a" : "X-Slow: 1\r\n");
            }
            if (std::all_of(closedAfter.begin(), closedAfter.end(),
                            [](double at) { return at >= 0; }))
                break;
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(1s);
    const auto sent = Clock::now();
    const std::string answer = get(running.port, "/style.css", 10s);
    const double waited = millisecondsSince(sent);
    trickle.join();
    trickling = false;
    for (const int fd : slow)
        close(fd);
    const double last = *std::max_element(closedAfter.begin(), closedAfter.end());
    const bool allClosed =
        std::all_of(closedAfter.begin(), closedAfter.end(), [](double at) { return at >= 0; });
    const bool ok = answer == fileAnswer("text/css", root.style) && waited < probeLimitMs &&
                    allClosed && running.stop();
    return {ok, std::to_string(count) + " slow clients (" +
                    (bodiesOnly ? "bodies" : "half heads, half bodies") + "): a request " +
                    "answered after " + fixed(waited, 1) + " ms; all slow ones dropped " +
                    (allClosed ? "within " + fixed(last, 1) + " s" : "NOT within 20 s")};
}

// The route-planning server's answer reports its run time: two answers to
// one query are the same when the head with its exact length and the body
// with the run time taken out are.
std::string withoutRunTime(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    const std::string lengthName = "Content-Length: ";
    const size_t length = answer.find(lengthName);
    if (end == std::string::npos || length == std::string::npos || length > end)
        return answer;
    const size_t lengthEnd = answer.find("\r\n", length);
    if (std::to_string(answer.size() - end - 4) !=
        answer.substr(length + lengthName.size(), lengthEnd - length - lengthName.size()))
        return answer;
    std::string text = answer.substr(0, length) + answer.substr(lengthEnd + 2);
    const std::string key = "\"Run time (ms)\":\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t close = text.find('"', at + key.size());
        if (close != std::string::npos)
            text.erase(at + key.size(), close - at - key.size());
    }
    return text;
}

// 500 slow queries at once: each is answered or refused with 503, none reset.
Outcome burst(const Programs& programs, const FixtureRoot& root) {
    Running running(programs.routePlanning, root.path, programs.routePlanningArguments);
    if (!running.listening)
        return {false, "server did not start"};
    const int clients = 500;
    // The route-planning server's query has one answer, taken alone first;
    // the test server's slow query names itself.
    std::vector<Request> requests;
    if (!programs.routePlanningQuery.empty()) {
        const std::string alone = get(running.port, programs.routePlanningQuery, 60s);
        if (alone.compare(0, 17, "HTTP/1.1 200 OK\r\n") != 0)
            return {false, "the query alone was answered \"" + alone.substr(0, 200) + "\""};
        requests.assign(clients, {programs.routePlanningQuery, withoutRunTime(alone)});
    } else {
        for (int i = 0; i < clients; ++i)
            requests.push_back({"/slow?ms=300&id=" + std::to_string(i),
                                jsonAnswer("{\"id\":" + std::to_string(i) + "}")});
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::string> answers(clients);
    std::vector<double> seconds(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            const auto start = Clock::now();
            answers[i] = get(running.port, requests[i].target, 60s);
            seconds[i] = secondsSince(start);
        });
    while (ready < clients)
        std::this_thread::sleep_for(1ms);
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    const std::string busyBody = "{\"Error\":\"The server is busy: 64 requests are waiting "
                                 "already. Please try again in 1 s.\"}";
    const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
                             "application/json\r\nContent-Length: " +
                             std::to_string(busyBody.size()) + "\r\nRetry-After: 1\r\n\r\n" +
                             busyBody;
    int answered = 0, refused = 0, other = 0;
    std::string sample;
    for (int i = 0; i < clients; ++i) {
        const bool same = programs.routePlanningQuery.empty()
                              ? answers[i] == requests[i].expected
                              : withoutRunTime(answers[i]) == requests[i].expected;
        if (same) {
            ++answered;
        } else if (answers[i] == busy) {
            ++refused;
        } else {
            ++other;
            if (sample.empty())
                sample = "; e.g. \"" + answers[i].substr(0, 120) + "\"";
        }
    }
    const double slowest = *std::max_element(seconds.begin(), seconds.end());
    const bool ok = other == 0 && answered > 0 && running.stop();
    return {ok, std::to_string(answered) + " answered, " + std::to_string(refused) +
                    " refused with 503, " + std::to_string(other) + " reset or other" + sample +
                    "; slowest " + fixed(slowest) + " s"};
}

// HEAD sends the head alone, at once, and runs no servlet.
Outcome head(const Programs& programs, const FixtureRoot& root) {
    Running running(programs.demonstration, root.path);
    if (!running.listening)
        return {false, "server did not start"};
    const auto sent = Clock::now();
    const std::string file = sendRaw(running.port, request("HEAD", "/big.png"), 10s);
    const double fileMs = millisecondsSince(sent);
    const std::string servlet =
        sendRaw(running.port, request("HEAD", "/algorithms_information"), 10s);
    std::this_thread::sleep_for(100ms);
    const bool ran = running.process->console().find("Dumping information") != std::string::npos;
    const std::string refusal =
        "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\n\r\n";
    const bool ok = file == "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n" &&
                    servlet == refusal && !ran && running.stop();
    return {ok, "HEAD of a " + std::to_string(root.big.size()) + "-byte file: " +
                    std::to_string(file.size()) + " bytes (the head) in " + fixed(fileMs, 1) +
                    " ms; HEAD of a servlet: " + (servlet == refusal ? "405" : "WRONG") + ", " +
                    (ran ? "servlet RAN" : "no run")};
}

// The bytes of an answer as a figure line can show them.
std::string visible(const std::string& bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

// Reads an answer until its Content-Length is complete (without waiting
// for the end of the connection), the server ends it, or `timeout` passes.
Received receiveAnswer(int fd, std::chrono::milliseconds timeout) {
    Received received;
    const auto deadline = Clock::now() + timeout;
    char buffer[65536];
    while (Clock::now() < deadline) {
        const size_t end = received.bytes.find("\r\n\r\n");
        const size_t length = received.bytes.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos && length < end &&
            received.bytes.size() - end - 4 >=
                std::stoul(received.bytes.substr(length + 16, end - length - 16)))
            return received;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            received.end = n == 0 ? End::Closed : End::Reset;
            return received;
        }
        received.bytes.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

std::string errorAnswer(int status, const std::string& reason, const std::string& contentType,
                        const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

// POST, OPTIONS and the like run nothing: 405 with the methods allowed, as
// JSON where errors are JSON; GET on the same paths still works.
Outcome otherMethods(const Programs& programs, const FixtureRoot& root) {
    Running limited(programs.testServer, root.path, programs.limitedTestServer);
    Running demonstration(programs.demonstration, root.path);
    if (!limited.listening || !demonstration.listening)
        return {false, "server did not start"};
    const auto json = [](const std::string& method, const std::string& allowed) {
        return errorAnswer(405, "Method Not Allowed", "application/json",
                           "{\"Error\":\"The method " + method +
                               " is not allowed here (allowed: " + allowed + ").\"}",
                           "Allow: " + allowed + "\r\n");
    };
    const std::string post = "POST /slow?ms=1&id=41 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Length: 3\r\nConnection: close\r\n\r\nx=1";
    struct Case {
        Running& server;
        std::string request, expected;
    };
    const std::vector<Case> cases = {
        {limited, post, json("POST", "GET")},
        {limited, request("OPTIONS", "/slow?ms=1&id=42"), json("OPTIONS", "GET")},
        {limited, request("DELETE", "/style.css"), json("DELETE", "GET, HEAD")},
        {demonstration,
         "POST /halloWorldServlet HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
         errorAnswer(405, "Method Not Allowed", "text/plain",
                     "The method POST is not allowed here (allowed: GET).", "Allow: GET\r\n")},
        {limited, request("GET", "/slow?ms=1&id=43"), jsonAnswer("{\"id\":43}")},
    };
    int right = 0;
    std::string sample;
    for (const Case& c : cases) {
        const std::string answer = sendRaw(c.server.port, c.request, 10s);
        if (answer == c.expected)
            ++right;
        else if (sample.empty())
            sample = "; e.g. \"" + visible(answer.substr(0, 160)) + "\"";
    }
    std::this_thread::sleep_for(100ms);
    const std::string console = limited.process->console();
    const bool ran = console.find("slow 41 start") != std::string::npos ||
                     console.find("slow 42 start") != std::string::npos ||
                     demonstration.process->console().find("The calculation has been completed") !=
                         std::string::npos;
    const bool ok = right == static_cast<int>(cases.size()) && !ran &&
                    console.find("slow 43 start") != std::string::npos && limited.stop() &&
                    demonstration.stop();
    return {ok, std::to_string(right) + " of " + std::to_string(cases.size()) +
                    " answers exact (POST, OPTIONS, DELETE: 405 with Allow; GET runs)" + sample +
                    "; " + (ran ? "a refused request RAN" : "nothing refused ran")};
}

// A key pressed at once after a whole answer stops the server: a child that
// has written its answer, even one not yet reaped, is no run to kill.
Outcome keyAfterAnswer(const Programs& programs, const FixtureRoot& root) {
    constexpr int rounds = 5;
    int stopped = 0;
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        Running running(programs.testServer, root.path);
        if (!running.listening)
            return {false, "server did not start"};
        const int fd = connectTo(running.port);
        sendAll(fd, request("GET", "/echo?round=" + std::to_string(round)));
        const Received answer = receiveAnswer(fd, 5s);
        running.process->press();
        const auto pressed = Clock::now();
        close(fd);
        if (answer.bytes.compare(0, 17, "HTTP/1.1 200 OK\r\n") == 0 &&
            running.process->waitForExit(5s) == 0 &&
            running.process->console().find("Stopping HTTP Server... OK.") != std::string::npos) {
            ++stopped;
            seconds.push_back(secondsSince(pressed));
        } else {
            running.process->press();
            running.process->waitForExit(5s);
        }
    }
    const double slowest = seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
    return {stopped == rounds, std::to_string(stopped) + " of " + std::to_string(rounds) +
                                   " servers stopped at the first key, pressed as soon as the "
                                   "answer was whole; ended within " +
                                   fixed(slowest, 2) + " s"};
}

// A key that kills a run which has begun its answer resets the connection;
// the server serves on and stops at the next key.
Outcome keyDuringAnswer(const Programs& programs, const FixtureRoot& root) {
    Running running(programs.testServer, root.path);
    if (!running.listening)
        return {false, "server did not start"};
    const int fd = connectTo(running.port);
    sendAll(fd, request("GET", "/hang"));
    if (!running.process->waitForConsole("hang waiting\n", 5s))
        return {false, "the hanging run did not start"};
    const Received first = receiveAll(fd, 300ms);
    running.process->press();
    const Received rest = receiveAll(fd, 5s);
    close(fd);
    const std::string got = first.bytes + rest.bytes;
    const std::string next = get(running.port, "/style.css", 5s);
    const bool ok = got == "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial" &&
                    rest.end == End::Reset && next == fileAnswer("text/css", root.style) &&
                    running.stop();
    return {ok, "the killed run's client got " + std::to_string(got.size()) +
                    " bytes of its answer, then a " + endName(rest.end) + "; next request " +
                    (next == fileAnswer("text/css", root.style) ? "answered" : "NOT answered")};
}

// fork() fails: the request is answered (500, or 503 with a JSON error where
// errors are JSON), and the server serves on and stops at a key.
Outcome failedFork(const Programs& programs, const FixtureRoot& root) {
    const std::string reason = "The server could not start the run (Resource temporarily "
                               "unavailable)";
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    std::vector<std::string> limited = programs.limitedTestServer;
    limited.insert(limited.end(), {"-F", "on"});
    const std::vector<Case> cases = {
        {{"-F", "on"}, errorAnswer(500, "Internal Server Error", "text/plain", reason + ".", "")},
        {limited, errorAnswer(503, "Service Unavailable", "application/json",
                              "{\"Error\":\"" + reason + ". Please try again in 1 s.\"}",
                              "Retry-After: 1\r\n")},
    };
    int right = 0;
    std::string sample;
    for (const Case& c : cases) {
        Running running(programs.testServer, root.path, c.arguments);
        if (!running.listening)
            return {false, "server did not start"};
        const std::string first = get(running.port, "/echo", 5s);
        const std::string second = get(running.port, "/slow?ms=1", 5s);
        const std::string file = get(running.port, "/style.css", 5s);
        if (first == c.expected && second == c.expected &&
            file == fileAnswer("text/css", root.style) && running.stop())
            ++right;
        else if (sample.empty())
            sample = "; e.g. \"" + visible(first.substr(0, 200)) + "\"";
    }
    return {right == static_cast<int>(cases.size()),
            std::to_string(right) +
                " of 2 servers (demonstration limits: 500; route-planning "
                "limits: 503 JSON) answered two failed forks, served a file "
                "and stopped at a key" +
                sample};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0]
                  << " <demonstration program> <test server> [--short]"
                     " [--route-planning <program> <query> [arguments...] --]\n";
        return 2;
    }
    Programs programs;
    std::string only;
    std::vector<std::string> skipped;
    size_t part = 1;
    size_t parts = 1;
    programs.demonstration = argv[1];
    programs.testServer = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--short") {
            programs.shortRun = true;
        } else if (flag == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (flag == "--skip" && i + 1 < argc) {
            skipped.push_back(argv[++i]);
        } else if (flag == "--part" && i + 1 < argc) {
            const char* share = argv[++i];
            char extra = 0;
            if (std::sscanf(share, "%zu/%zu%c", &part, &parts, &extra) != 2 || part < 1 ||
                part > parts) {
                std::cerr << "--part wants k/n with 1 <= k <= n, not " << share << "\n";
                return 2;
            }
        } else if (flag == "--route-planning" && i + 2 < argc) {
            programs.routePlanning = argv[++i];
            programs.routePlanningQuery = argv[++i];
            while (i + 1 < argc && std::string(argv[i + 1]) != "--")
                programs.routePlanningArguments.push_back(argv[++i]);
            ++i;
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (programs.routePlanning.empty()) {
        programs.routePlanning = programs.testServer;
        programs.routePlanningArguments = programs.limitedTestServer;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const FixtureRoot root(programs.shortRun ? 24u << 20 : 60u << 20);

    struct Case {
        std::string name;
        std::function<Outcome()> run;
    };
    const std::vector<Case> cases = {
        {"stalled reader resumes", [&] { return stalledReader(programs, root); }},
        {"file truncated while served", [&] { return truncatedFile(programs, root); }},
        {"readers that never read", [&] { return neverReadingReaders(programs, root); }},
        {"20 abandoned slow queries, demonstration limits",
         [&] { return abandonedQueries(programs.testServer, {}, root); }},
        {"20 abandoned slow queries, route-planning limits",
         [&] { return abandonedQueries(programs.testServer, programs.limitedTestServer, root); }},
        {"hanging child with the time limit", [&] { return timeLimit(programs, root); }},
        {"SIGKILLed server with a running child", [&] { return killedServer(programs, root); }},
        {"20 slow queries reset before they were read",
         [&] { return abandonedQueries(programs.testServer, {}, root, true); }},
        {"10 slow-loris connections",
         [&] {
             return slowLoris(programs.routePlanning, programs.routePlanningArguments, root, 10);
         }},
        {"20 slow-loris connections",
         [&] {
             return slowLoris(programs.routePlanning, programs.routePlanningArguments, root, 20);
         }},
        {"50 slow-loris connections",
         [&] {
             return slowLoris(programs.routePlanning, programs.routePlanningArguments, root, 50);
         }},
        // Ten workers, each held by a body: freed by the 5 s body time-out.
        {"10 trickling bodies, demonstration program",
         [&] { return slowLoris(programs.demonstration, {}, root, 10, true, 8000); }},
        {"500 simultaneous slow queries with the bound", [&] { return burst(programs, root); }},
        {"HEAD on a large file", [&] { return head(programs, root); }},
        {"methods other than GET", [&] { return otherMethods(programs, root); }},
        {"key right after a whole answer", [&] { return keyAfterAnswer(programs, root); }},
        {"key during an answer", [&] { return keyDuringAnswer(programs, root); }},
        {"failed fork", [&] { return failedFork(programs, root); }},
    };

    std::printf("Serving safety: %s run, %zu-byte large file", programs.shortRun ? "short" : "full",
                root.big.size());
    if (parts > 1)
        std::printf(", part %zu of %zu", part, parts);
    std::printf("\n");
    bool passed = true;
    const auto start = Clock::now();
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        if (index % parts != part - 1 || c.name.find(only) == std::string::npos)
            continue;
        if (std::any_of(skipped.begin(), skipped.end(), [&](const std::string& part) {
                return c.name.find(part) != std::string::npos;
            })) {
            std::printf("  %-50s skipped\n", c.name.c_str());
            continue;
        }
        const auto caseStart = Clock::now();
        const Outcome outcome = c.run();
        std::printf("  %-50s %-6s %5.1f s  %s\n", c.name.c_str(),
                    outcome.passed ? "passed" : "FAILED", secondsSince(caseStart),
                    outcome.figures.c_str());
        std::fflush(stdout);
        passed = passed && outcome.passed;
    }
    std::printf("%s in %.1f s\n", passed ? "PASSED" : "FAILED", secondsSince(start));
    return passed ? 0 : 1;
}
