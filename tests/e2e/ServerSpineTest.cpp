// The program's command line, console and HTTP behaviour, observed from the
// outside: a real process, a real TCP client on 127.0.0.1, exact bytes.
#include "ExpectedAnswers.h"
#include "ProgramTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Testing;

namespace {

// Drives the compiled server as a separate process and compares its exit status, console text and
// response bytes with strings spelled out here. Tests of arguments construct a ServerProcess
// themselves, tests of plain serving get a fresh server from the RunningServer fixture, and tests
// of the serving limits mostly go through LimitedServer. A server must be seen to listen before
// requests are sent, and a key press or the end of its input stops it. Where requests have to
// overlap, they run in std::async, and a line the servlet prints tells the test that a run is
// under way before it takes the next step.
const std::string program = TEST_SERVER_PROGRAM;
const std::string fixtureRoot = FIXTURE_ROOT;

// Comparisons of the whole console begin with this line, so a program that does not print it fails
// them whatever their subject is.
const std::string notice = "Running with active assertions!\n";

// The name is the path the program was started with and appears twice. Callers compare the whole
// text, so padding and the blank line at the end count.
std::string usageText(const std::string& name) {
    return "Usage: " + name + " <options>\n\n" +
           "-d   <directory> -- root directory to be served\n"
           "-p   <integer>   -- port number of server (Default: 8080)\n"
           "-h               -- print help\n\n"
           "(Try " +
           name + " -d ../Sites/Orvane)\n\n";
}

// Takes the port as it was asked for: a server started with port 0 is expected to say "port 0".
std::string startLine(int port) {
    return "Starting HTTP Server on port " + std::to_string(port) + ". Press any key to stop.\n";
}

std::string logLine(const std::string& path) {
    return "\n\033[1;34m[2130706433] Requesting " + path + "\033[0m\n";
}

// Each test gets a process of its own, so console text and killed runs of one test cannot show up
// in another.
class RunningServer : public ProgramTest {
protected:
    void SetUp() override { start(program, fixtureRoot); }
};

} // namespace

TEST(CommandLine, UsageIsShownAndEndsWithStatusZero) {
    // Either help is asked for or no usable root is given. "-h" wins before and after a valid
    // "-d"; a "-d" with no value or an empty one counts as no root, and a port alone is not
    // enough.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-h", "-d", fixtureRoot},
        {"-d", fixtureRoot, "-h"},
        {"-d"},
        {"-d", ""},
        {"-p", "8080"},
        {"-h", "-d", "www"},
    };
    for (const auto& arguments : cases) {
        ServerProcess process(program, arguments);
        EXPECT_EQ(process.waitForExit(), 0);
        EXPECT_EQ(process.console(), notice + usageText(program))
            << "arguments: " << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLine, LastDocumentRootWinsAndStrayWordsAreIgnored) {
    const int port = freePort();
    ServerProcess server(
        program, {"stray", "-d", "/nonexistent", "-d", fixtureRoot, "-p", std::to_string(port)});
    ASSERT_TRUE(waitUntilListening(server, port));
    // The stylesheet can be served only if the second "-d" replaced "/nonexistent" and the leading
    // stray word did not shift the reading of the pairs after it.
    EXPECT_EQ(get(port, "/style.css"),
              fileAnswer("text/css", readFile(fixtureRoot + "/style.css")));
    server.press();
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(CommandLine, PortTakesTheLeadingNumberOfItsValue) {
    const int port = freePort();
    // With port 40123, for instance, the value is "40123abc", and the server must both listen on
    // 40123 and name it in its start line.
    ServerProcess server(program, {"-p", std::to_string(port) + "abc", "-d", fixtureRoot});
    ASSERT_TRUE(waitUntilListening(server, port));
    EXPECT_EQ(server.console(), notice + startLine(port));
    server.press();
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(CommandLine, OptionValueMayBeTheNextOption) {
    // "-p" takes "-d" as its value, which converts to port 0; "-d" still
    // names the root.
    ServerProcess server(program, {"-p", "-d", fixtureRoot});
    // Port 0 lets the system choose, so the test knows no port to connect to and waits for the
    // start line instead.
    ASSERT_TRUE(server.waitForConsole(startLine(0)));
    server.press();
    EXPECT_EQ(server.waitForExit(), 0);
    EXPECT_EQ(server.console(), notice + startLine(0) + "Stopping HTTP Server... OK.\n");
}

TEST(Lifecycle, KeyPressStopsTheServer) {
    const int port = freePort();
    ServerProcess server(program, {"-d", fixtureRoot, "-p", std::to_string(port)});
    ASSERT_TRUE(waitUntilListening(server, port));
    server.press('\n');
    EXPECT_EQ(server.waitForExit(), 0);
    // Read after the exit, when nothing more can be printed, so the comparison also rules out
    // extra lines.
    EXPECT_EQ(server.console(), notice + startLine(port) + "Stopping HTTP Server... OK.\n");
    EXPECT_EQ(server.errors(), "");
}

TEST(Lifecycle, EndOfInputStopsTheServer) {
    const int port = freePort();
    ServerProcess server(program, {"-d", fixtureRoot, "-p", std::to_string(port)});
    // Input is closed without waiting for the server to listen, so the end may already be there at
    // the first read. The start and stop lines are expected all the same.
    server.closeInput();
    EXPECT_EQ(server.waitForExit(), 0);
    EXPECT_EQ(server.console(), notice + startLine(port) + "Stopping HTTP Server... OK.\n");
}

// Each reason is the system's own (strerror) or names the value.
TEST(Lifecycle, BindFailuresSayWhyAndEndWithFailure) {
    // The first server holds this port until the end of the test. It has to be listening before
    // the others start, or one of them could take the port itself.
    const int busyPort = freePort();
    ServerProcess first(program, {"-d", fixtureRoot, "-p", std::to_string(busyPort)});
    ASSERT_TRUE(waitUntilListening(first, busyPort));
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::string port, reason;
    };
    const std::string busy = std::to_string(busyPort);
    const std::string spare = std::to_string(freePort());
    const std::vector<Case> cases = {
        {"port in use", {"-p", busy}, busy, busy + ": Address already in use"},
        {"port in use on the address",
         {"-p", busy, "-a", "127.0.0.1"},
         busy,
         "127.0.0.1:" + busy + ": Address already in use"},
        {"address not on this machine",
         {"-p", spare, "-a", "192.0.2.1"},
         spare,
         "192.0.2.1:" + spare + ": Cannot assign requested address"},
        {"no address", {"-p", spare, "-a", "foo"}, spare, "'foo' is not an IPv4 or IPv6 address"},
        {"port out of range",
         {"-p", "70000"},
         "70000",
         "'70000' is not a port number from 0 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"-d", fixtureRoot};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ServerProcess second(program, arguments);
        EXPECT_EQ(second.waitForExit(), 1);
        // The start line comes first even for the impossible port 70000, because the failure is
        // reported only once the start has been announced.
        EXPECT_EQ(second.console(), notice + "Starting HTTP Server on port " + c.port +
                                        ". Press any key to stop.\n\n\033[31mERROR: Could not "
                                        "start the HTTP server on port " +
                                        c.port + ": " + c.reason + "\033[0m\n");
    }
    first.press();
    EXPECT_EQ(first.waitForExit(), 0);
}

// A mistyped option must not start a server that does something else.
TEST(CommandLine, RoutePlanningServerRefusesWordsThatAreNoOptionsOfIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal;
    };
    // "-port" must not pass for "-p" with something attached. In the last case the escape byte,
    // which would begin a clear-screen sequence, has to come back as the four characters \x1b.
    const std::vector<Case> cases = {
        {{"-x", "5"}, "unknown option '-x'"},
        {{"--address", "0.0.0.0"}, "unknown option '--address'"},
        {{"-port", "8080"}, "unknown option '-port'"},
        {{"stray"}, "unexpected word 'stray'"},
        {{"-p"}, "-p needs a value"},
        {{"-\033[2J", "1"}, "unknown option '-\\x1b[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // The root and graph options are well formed, so the refusal can only come from the words
        // added behind them. It is expected directly after the notice, before anything is said
        // about the graph.
        std::vector<std::string> arguments = {"-d", fixtureRoot, "-m", "none.graph"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ServerProcess process(ROUTE_PLANNING_PROGRAM, arguments);
        EXPECT_EQ(process.waitForExit(), 2);
        const std::string console = process.console();
        const std::string expected = notice + "\033[31mERROR: " + c.refusal + ".\033[0m\nUsage: ";
        // Only the beginning is compared, up to "Usage: "; the search below then looks for one
        // option line to show that the usage text really follows.
        EXPECT_EQ(console.substr(0, expected.size()), expected);
        EXPECT_NE(console.find("-o   <seconds>"), std::string::npos);
    }
    // Every option of the usage text is known: alone at the end, it only
    // lacks its value.
    ServerProcess help(ROUTE_PLANNING_PROGRAM, {"-h"});
    ASSERT_EQ(help.waitForExit(), 0);
    const std::string usage = help.console();
    int options = 0;
    // Each match is the line break before an option, so the two characters after it are the option
    // itself, such as "-d".
    for (size_t at = usage.find("\n-"); at != std::string::npos; at = usage.find("\n-", at + 1)) {
        const std::string option = usage.substr(at + 1, 2);
        // This one takes no value: alone at the end it would print the help and end with status 0.
        if (option == "-h")
            continue;
        SCOPED_TRACE(option);
        ++options;
        ServerProcess process(ROUTE_PLANNING_PROGRAM, {"-d", fixtureRoot, option});
        EXPECT_EQ(process.waitForExit(), 2);
        EXPECT_NE(process.console().find("ERROR: " + option + " needs a value."),
                  std::string::npos);
    }
    // Keeps the loop from passing without having tested anything, should the layout of the usage
    // text change. "-h" is not counted.
    EXPECT_GE(options, 14);
}

TEST_F(RunningServer, ServesFilesWithTheirContentTypes) {
    struct Case {
        std::string target, file, contentType;
    };
    // The type follows the ending exactly as written, so "app.JS" is plain text, as are endings
    // without a type of their own and names without an ending. Repeated slashes collapse, "%2F"
    // separates folders like a slash, and the query plays no part in finding the file.
    const std::vector<Case> cases = {
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/style.css", "style.css", "text/css"},
        {"/script.js", "script.js", "application/x-javascript"},
        {"/image.png", "image.png", "image/png"},
        {"/photo.jpg", "photo.jpg", "image/jpeg"},
        {"/empty.txt", "empty.txt", "text/plain"},
        {"/block.txt", "block.txt", "text/plain"},
        {"/app.JS", "app.JS", "text/plain"},
        {"/data.json", "data.json", "text/plain"},
        {"/README", "README", "text/plain"},
        {"/sub/page.html", "sub/page.html", "text/html"},
        {"//sub///page.html", "sub/page.html", "text/html"},
        {"/sub%2Fpage.html", "sub/page.html", "text/html"},
        {"/style.css?v=2", "style.css", "text/css"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(port, c.target),
                  fileAnswer(c.contentType, readFile(fixtureRoot + "/" + c.file)))
            << c.target;
    }
    // Pins the size of the fixture, so that an edit to the file cannot quietly drop the case of a
    // body of exactly 2048 bytes.
    EXPECT_EQ(readFile(fixtureRoot + "/block.txt").size(), 2048u);
}

TEST_F(RunningServer, LogsEachRequestAndHowItWasServed) {
    get(port, "/style.css?v=1");
    // This is the last of the expected lines, so once it has arrived the ones before it are on the
    // console too.
    EXPECT_TRUE(server->waitForConsole("Serving with mime-type text/css...\n"));
    // The request carried "?v=1", but the log line and the file name must show the path alone.
    EXPECT_NE(server->console().find(logLine("/style.css") + "No servlet found, trying to serve " +
                                     fixtureRoot + "/style.css as a file...\n" +
                                     "Serving with mime-type text/css...\n"),
              std::string::npos)
        << server->console();
}

TEST_F(RunningServer, MissingFileIsAnswered404WithThreeConsoleLines) {
    EXPECT_EQ(get(port, "/missing.html"), notFound("/missing.html"));
    EXPECT_TRUE(server->waitForConsole("File not found!\n"));
    // The file is looked for twice, first below the root and then with the path taken as an
    // absolute one, and each attempt leaves its line before the final verdict.
    EXPECT_NE(server->console().find(logLine("/missing.html") +
                                     "No servlet found, trying to serve " + fixtureRoot +
                                     "/missing.html as a file...\n"
                                     "File not found, trying to serve /missing.html as a file...\n"
                                     "File not found!\n"),
              std::string::npos)
        << server->console();
}

TEST_F(RunningServer, NothingOutsideTheRootIsServed) {
    struct Case {
        std::string target, candidate;
    };
    // The candidate is the path the 404 answer must name. Steps upwards are dropped, not followed:
    // "/sub/..\..\..\etc/passwd" becomes "/sub/etc/passwd", where climbing would have given
    // "/etc/passwd". Likewise the root in the sixth case stays whole in front of "/etc/passwd".
    const std::vector<Case> cases = {
        {"/etc/passwd", "/etc/passwd"},
        {"/../../../../etc/passwd", "/etc/passwd"},
        {"/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/etc/passwd"},
        {"/..%2f..%2f..%2fetc%2fpasswd", "/etc/passwd"},
        {"/sub/..\\..\\..\\etc/passwd", "/sub/etc/passwd"},
        {"/" + fixtureRoot + "/../../../../etc/passwd", fixtureRoot + "/etc/passwd"},
        {"/proc/self/environ", "/proc/self/environ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(port, c.target), notFound(c.candidate)) << c.target;
    }
}

TEST_F(RunningServer, AbsolutePathInsideTheRootIsServed) {
    // The second candidate, the path read as an absolute one, counts where it
    // lies inside the root.
    EXPECT_EQ(get(port, fixtureRoot + "/style.css"),
              fileAnswer("text/css", readFile(fixtureRoot + "/style.css")));
}

TEST_F(RunningServer, DirectoryIsNotAFile) {
    EXPECT_EQ(get(port, "/folder"), notFound("/folder"));
    // This folder does hold a page, yet neither a listing nor that page is sent, and the answer
    // keeps the trailing slash.
    EXPECT_EQ(get(port, "/sub/"), notFound("/sub/"));
}

TEST_F(RunningServer, ControlBytesInThePathAreLoggedEscaped) {
    get(port, "/%1b%5b31mred%07%7f%9b%c2%9b");
    EXPECT_TRUE(server->waitForConsole("File not found!\n"));
    // Escaping works byte by byte: "%c2%9b" is one control character in UTF-8 but shows as
    // \xc2\x9b, just as the lone "%9b" shows as \x9b. Printable characters, "[" included, stay as
    // they are.
    const std::string shown = "/\\x1b[31mred\\x07\\x7f\\x9b\\xc2\\x9b";
    EXPECT_NE(server->console().find(logLine(shown) + "No servlet found, trying to serve " +
                                     fixtureRoot + shown + " as a file...\n" +
                                     "File not found, trying to serve " + shown +
                                     " as a file...\n"),
              std::string::npos)
        << server->console();
    // The server colours its log line with escape sequences of its own, so the search is for the
    // raw escape byte together with the request's text.
    EXPECT_EQ(server->console().find("\x1b[31mred"), std::string::npos);
}

TEST_F(RunningServer, MalformedRequestIsAnsweredByClosingTheConnection) {
    EXPECT_EQ(sendRaw(port, "GARBAGE\r\n\r\n"), "");
    // This request is well formed apart from its size: one header of more than 17000 bytes gets
    // the same silent close as garbage.
    EXPECT_EQ(sendRaw(port, "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n"), "");
    // Still serving.
    EXPECT_EQ(get(port, "/style.css"),
              fileAnswer("text/css", readFile(fixtureRoot + "/style.css")));
}

TEST_F(RunningServer, ServletIsMatchedByExactHandlerNameAndRunsInAChild) {
    const std::string answer = get(port, "/echo?a=1&b=2");
    const std::string prefix = "{\"pid\":";
    // The body begins after the four bytes of the blank line that ends the headers.
    const size_t body = answer.find("\r\n\r\n") + 4;
    ASSERT_EQ(answer.compare(body, prefix.size(), prefix), 0) << answer;
    // The pid cannot be known beforehand. It is read from the answer, where std::stoi stops at the
    // comma, and put back into the full text expected below.
    const int childPid = std::stoi(answer.substr(body + prefix.size()));
    EXPECT_NE(childPid, server->pid());
    EXPECT_EQ(answer, jsonAnswer("{\"pid\":" + std::to_string(childPid) +
                                 ", \"runs\":1, \"query\":\"a=1&b=2\"}"));

    // A trailing slash, another case or a mere beginning of the name matches no servlet, so these
    // requests are treated as files and not found.
    EXPECT_EQ(get(port, "/echo/"), notFound("/echo/"));
    EXPECT_EQ(get(port, "/Echo"), notFound("/Echo"));
    EXPECT_EQ(get(port, "/ech"), notFound("/ech"));
}

TEST_F(RunningServer, ServletRunsLeaveNoTraceInTheServer) {
    // Each run counts in its own copy of memory.
    for (int i = 0; i < 3; ++i) {
        const std::string answer = get(port, "/echo");
        // The servlet raises a member before it answers. Were it run in the server's own process,
        // the second answer would say 2.
        EXPECT_NE(answer.find("\"runs\":1,"), std::string::npos) << answer;
    }
}

TEST_F(RunningServer, ResponseCarriesTheExactByteCount) {
    // The length is given because a string built from the literal alone would end at the zero
    // byte, leaving one byte of three.
    EXPECT_EQ(get(port, "/bytes"), jsonAnswer(std::string("a\0b", 3)));
    // Three letters of two bytes each in UTF-8, so the length in the header must be 6 and not 3.
    EXPECT_EQ(get(port, "/bytes?case=1"), jsonAnswer("\xc3\xa4\xc3\xb6\xc3\xbc"));
    EXPECT_EQ(get(port, "/bytes?case=2"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(RunningServer, ServletRunsOneAtATimeWhileFilesAreServedAtOnce) {
    auto first = std::async(std::launch::async, [&] { return get(port, "/slow?id=1&ms=800"); });
    // The second request may only be sent once the first is running; otherwise either could run
    // first.
    ASSERT_TRUE(server->waitForConsole("slow 1 start\n"));
    auto second = std::async(std::launch::async, [&] { return get(port, "/slow?id=2&ms=100"); });

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(get(port, "/style.css"),
              fileAnswer("text/css", readFile(fixtureRoot + "/style.css")));
    // The first run sleeps for 800 ms, so a file request queued behind it would normally exceed
    // this bound. The check below confirms that the run had not ended when the file arrived.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(server->console().find("slow 1 end"), std::string::npos);

    EXPECT_EQ(first.get(), jsonAnswer("{\"id\":1}"));
    EXPECT_EQ(second.get(), jsonAnswer("{\"id\":2}"));
    const std::string console = server->console();
    const size_t end1 = console.find("slow 1 end\n");
    const size_t start2 = console.find("slow 2 start\n");
    ASSERT_NE(end1, std::string::npos);
    ASSERT_NE(start2, std::string::npos);
    // Positions in the console stand for order in time: the second run may print its start only
    // after the first has printed its end.
    EXPECT_LT(end1, start2) << console;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search goes on one character after each match, so overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Requests that wait for the running child are served in the order in which
// they arrived, so that under load no request waits for ever.
TEST_F(RunningServer, WaitingServletRequestsAreServedInTheirOrder) {
    // Occupies the only run slot while the five requests below arrive and queue up.
    auto first = std::async(std::launch::async, [&] { return get(port, "/slow?id=1&ms=600"); });
    ASSERT_TRUE(server->waitForConsole("slow 1 start\n"));
    std::vector<std::future<std::string>> waiting;
    for (int id = 2; id <= 6; ++id) {
        const std::string target = "/slow?id=" + std::to_string(id) + "&ms=20";
        // The target is captured by copy because the variable ends with this round of the loop,
        // while the request may still be using it.
        waiting.push_back(
            std::async(std::launch::async, [&, target] { return get(port, target); }));
        // The log line names the path only; arrival shows as one more of them.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The first request has logged one line already, so the arrival of request 2 makes two.
        // The next one is sent only after that, which fixes the order of arrival.
        while (countOf(server->console(), "Requesting /slow") < id &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(countOf(server->console(), "Requesting /slow"), id);
    }
    EXPECT_EQ(first.get(), jsonAnswer("{\"id\":1}"));
    for (int id = 2; id <= 6; ++id)
        EXPECT_EQ(waiting[id - 2].get(), jsonAnswer("{\"id\":" + std::to_string(id) + "}"));
    const std::string console = server->console();
    // If this line were missing, the position would be npos, no start could lie beyond it and the
    // comparison below would fail.
    size_t previous = console.find("slow 1 end\n");
    for (int id = 2; id <= 6; ++id) {
        const size_t start = console.find("slow " + std::to_string(id) + " start\n");
        ASSERT_NE(start, std::string::npos) << console;
        EXPECT_GT(start, previous) << "request " << id << " out of turn:\n" << console;
        previous = start;
    }
}

TEST_F(RunningServer, KeyPressKillsTheRunningChildAndServingGoesOn) {
    auto hung = std::async(std::launch::async, [&] { return get(port, "/hang"); });
    // The servlet prints this after writing "partial", so the key press cannot come before that
    // part of the answer.
    ASSERT_TRUE(server->waitForConsole("hang waiting\n"));
    server->press();
    ASSERT_EQ(hung.wait_for(5s), std::future_status::ready);
    // The answer has no Content-Length, so closing the connection is what ends it. The " never"
    // the servlet would add after its sleep must be absent.
    EXPECT_EQ(hung.get(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial");
    // The killed child is reaped; the next servlet run is not held up.
    EXPECT_EQ(get(port, "/bytes?case=2"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    // A wait of 0 ms gives -1 while the process still runs. The key press was spent on the child,
    // whereas on an idle server it would have meant stopping.
    EXPECT_EQ(server->waitForExit(0ms), -1);
    EXPECT_EQ(server->console().find("Stopping"), std::string::npos);
}

// A server started with the given serving-limit options beside -d and -p.
class LimitedServer {
public:
    // The given options go behind the root and the port. Whether the server came up is kept in a
    // member for the test to assert, since a constructor cannot use ASSERT_TRUE.
    explicit LimitedServer(std::vector<std::string> options) : port(freePort()) {
        options.insert(options.begin(), {"-d", fixtureRoot, "-p", std::to_string(port)});
        process = std::make_unique<ServerProcess>(program, options);
        listening = waitUntilListening(*process, port);
    }
    // The key press stops the server only if no child is running; otherwise it kills the children
    // and the wait fails. Futures from std::async declared after this object are destroyed before
    // it and wait for their requests, so those have ended by then.
    ~LimitedServer() {
        process->press();
        EXPECT_EQ(process->waitForExit(), 0) << process->console();
    }
    int port;
    bool listening = false;
    // Created in the constructor's body, because the arguments need the port first.
    std::unique_ptr<ServerProcess> process;
};

// State prepared per slot before the fork is safe only if no two running
// children share a slot, and a slot is free again once its child has ended.
TEST(ServingLimits, EachRunningChildHoldsASlotOfItsOwn) {
    LimitedServer server({"-j", "3"});
    ASSERT_TRUE(server.listening);
    // Twice: the second three arrive while the first three may not be
    // reaped yet (an answer ends before its child is), so they wait for
    // slots that are freed, and must still hold one each.
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<std::future<std::string>> runs;
        for (int id = 1; id <= 3; ++id)
            runs.push_back(std::async(std::launch::async, [&, id] {
                return get(server.port, "/slow?ms=700&slot=1&id=" + std::to_string(id));
            }));
        // A set swallows duplicates, so it can equal {0, 1, 2} only if the three runs named three
        // different slots.
        std::set<std::string> slots;
        for (int id = 1; id <= 3; ++id) {
            const std::string answer = runs[id - 1].get();
            const size_t at = answer.find("\"slot\":");
            ASSERT_NE(at, std::string::npos) << answer;
            EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
            // "slot": with its quotes and colon is 7 characters long, and one digit is enough with
            // three slots.
            slots.insert(answer.substr(at + 7, 1));
        }
        EXPECT_EQ(slots, (std::set<std::string>{"0", "1", "2"})) << "batch " << batch;
    }
}

TEST(ServingLimits, UpToTheGivenNumberOfChildrenRunSideBySide) {
    LimitedServer server({"-j", "3"});
    ASSERT_TRUE(server.listening);
    std::vector<std::future<std::string>> runs;
    for (int id = 1; id <= 4; ++id)
        runs.push_back(std::async(std::launch::async, [&, id] {
            return get(server.port, "/slow?ms=700&id=" + std::to_string(id));
        }));
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(runs[id - 1].get(), jsonAnswer("{\"id\":" + std::to_string(id) + "}"));
    // Three started before any ended; the fourth waited for one of them.
    const std::string console = server.process->console();
    const size_t firstEnd = console.find(" end\n");
    ASSERT_NE(firstEnd, std::string::npos) << console;
    // Fewer than three starts before the first end would mean runs waiting needlessly, and four
    // would mean the limit of 3 was passed.
    EXPECT_EQ(countOf(console.substr(0, firstEnd), " start\n"), 3) << console;
    EXPECT_EQ(countOf(console, " start\n"), 4) << console;
}

TEST(ServingLimits, KeyPressKillsEveryRunningChild) {
    LimitedServer server({"-j", "2"});
    ASSERT_TRUE(server.listening);
    auto first = std::async(std::launch::async, [&] { return get(server.port, "/hang"); });
    auto second = std::async(std::launch::async, [&] { return get(server.port, "/hang"); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Both runs print the same line, so waiting for its text could not tell one from two; the
    // lines are counted instead.
    while (countOf(server.process->console(), "hang waiting\n") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(countOf(server.process->console(), "hang waiting\n"), 2);
    server.process->press();
    // Goes through pointers because futures cannot be copied into the list.
    for (auto* run : {&first, &second}) {
        ASSERT_EQ(run->wait_for(5s), std::future_status::ready);
        EXPECT_EQ(run->get(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial");
    }
    EXPECT_EQ(get(server.port, "/bytes?case=2"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(server.process->waitForExit(0ms), -1);
}

// 127.0.0.2 is another address of the loopback interface: a server bound to
// 127.0.0.1 must not be reached through it, one on every interface must.
TEST(ServingLimits, ListeningAddressIsTheOnlyOneServed) {
    // Completes or fails the TCP handshake and sends no request, so the result depends only on
    // where the server listens.
    const auto reachableAt = [](const char* address, int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &target.sin_addr);
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
        close(fd);
        return connected;
    };
    {
        // No address is given here, so this checks the one that the route-planning defaults bring
        // along. The value "on" itself has no meaning.
        LimitedServer local({"-R", "on"});
        ASSERT_TRUE(local.listening);
        EXPECT_FALSE(reachableAt("127.0.0.2", local.port));
        // Shows that the refusal above is due to the address and not to a server that cannot be
        // reached at all.
        EXPECT_TRUE(reachableAt("127.0.0.1", local.port));
    }
    LimitedServer everywhere({"-R", "on", "-a", "*"});
    ASSERT_TRUE(everywhere.listening);
    EXPECT_TRUE(reachableAt("127.0.0.2", everywhere.port));
}

TEST(ServingLimits, BadOptionValueIsNamedAndEndsWithFailure) {
    ServerProcess process(program, {"-d", fixtureRoot, "-j", "none"});
    // Status 2 marks a refused option, as opposed to 1 for a failed start. The console holds no
    // start line, since limits are read before the server is started.
    EXPECT_EQ(process.waitForExit(), 2);
    EXPECT_EQ(process.console(), notice + "-j needs a whole number from 1 to 4096, not \"none\"\n");
}

TEST(ServingLimits, RunThatDiesWithoutAnAnswerIsAJSONErrorWhereErrorsAreJSON) {
    {
        LimitedServer demonstration({});
        ASSERT_TRUE(demonstration.listening);
        // Without the route-planning defaults a run that dies before writing leaves the client
        // with a closed connection and no bytes.
        EXPECT_EQ(get(demonstration.port, "/crash"), "");
    }
    LimitedServer limited({"-R", "on"});
    ASSERT_TRUE(limited.listening);
    // Signal 15 is SIGTERM, which the servlet raises against itself before it has written
    // anything.
    const std::string body = "{\"Error\":\"The run ended without an answer (signal 15).\"}";
    EXPECT_EQ(get(limited.port, "/crash"),
              "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}
