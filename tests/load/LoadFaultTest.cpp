// Load and faults against the real program on 127.0.0.1: many concurrent
// clients whose every answer is compared byte for byte, while a fault
// thread disconnects, sends garbage, over-long heads, bad escapes and NUL
// bytes, holds all ten workers with idle connections and kills a servlet
// child from the console in the middle of its run. Afterwards the server
// must still answer, have no child left, hold as many descriptors as
// before, and a second identical run must not grow its memory.
//
//   load_fault_test <program> [--requests N] [--clients N] [--runs N]
//                   [--faults SCALE] [--memory-limit-kib N] [--skip-memory]
//                   [--deadline SECONDS]
//
// Exit status 0 only when nothing was wrong, failed or leaked.
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "ExpectedAnswers.h"
#include "ProcFiles.h"
#include "ServerProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Testing;
using Clock = std::chrono::steady_clock;

namespace {

// With the default of two runs there are three memory readings: one before, and one after each
// run. The memory check compares the last two, so with a single run it is left out.
struct Options {
    std::string program;
    int requests = 20000;
    int clients = 50;
    int runs = 2;
    // Multiplies each entry of faultCounts; a fault still happens at least once however small the
    // scale is.
    double faultScale = 1.0;
    long memoryLimitKiB = 4096;
    bool checkMemory = true;
    // Counted afresh for each run. Requests still outstanding after it are booked as failed
    // without being sent, so a stuck server ends the run instead of hanging it.
    int deadlineSeconds = 300;
};

// ---------------------------------------------------------------------------
// The document root, written afresh for every run of the program.

std::string pseudoRandomBytes(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every call, and the standard fixes the output of
    // mt19937, so a failing comparison can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Writes the files the server will serve and keeps the same bytes in memory, so that expected
// answers are built without reading the disk again. It owns the directory and removes it at the
// end, so it has to outlive the server that serves from it.
class FixtureRoot {
public:
    FixtureRoot() {
        const char* temporary = std::getenv("TMPDIR");
        // mkdtemp writes the chosen name over the six X characters in place, which is why it is
        // given the string's own buffer and why the path is taken from the string only after the
        // call.
        std::string pattern =
            std::string(temporary != nullptr ? temporary : "/tmp") + "/orvane-load-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path = pattern;
        add("index.html", "<!DOCTYPE html>\n<html><body>load</body></html>\n");
        add("style.css", "body { margin: 0; }\n");
        add("script.js", "console.log(\"load\");\n");
        add("image.png", pseudoRandomBytes(768, 1));
        add("empty.txt", "");
        // One byte below, exactly at and one byte above 1024, to catch mistakes at the edge of a 1
        // KiB buffer.
        add("block-1023.txt", std::string(1023, 'a'));
        add("block-1024.txt", std::string(1024, 'b'));
        add("block-1025.txt", std::string(1025, 'c'));
        // 65543 bytes here and 1048589 below: neither is a multiple of a power-of-two block, so
        // the last block sent is a short one.
        add("data-64k.jpg", pseudoRandomBytes(65536 + 7, 2));
        add("big-1m.png", pseudoRandomBytes((1 << 20) + 13, 3));
    }

    // The files go first because rmdir removes only an empty directory. Anything in it that add()
    // did not write would keep the directory in place.
    ~FixtureRoot() {
        for (const auto& file : files)
            std::remove((path + "/" + file.first).c_str());
        rmdir(path.c_str());
    }

    // The reference points into the map and lives as long as this object. A name that was never
    // added throws std::out_of_range.
    const std::string& contents(const std::string& name) const { return files.at(name); }

    std::string path;

private:
    void add(const std::string& name, const std::string& contents) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a server can be asked for it.
        std::ofstream(path + "/" + name, std::ios::binary) << contents;
        files[name] = contents;
    }

    std::map<std::string, std::string> files;
};

// ---------------------------------------------------------------------------
// Expected answers.

std::string urlEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // char may be signed. Without the cast a byte above 127 would be negative, which isalnum
        // does not allow and which would index before the start of digits.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_') {
            encoded += c;
        } else {
            encoded += '%';
            // High half first, then low half: '{' is 0x7B, so 7 and 11 pick '7' and 'B' and give
            // %7B.
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xf];
        }
    }
    return encoded;
}

// Only the escapes that the texts below need: quote, backslash, tab.
std::string jsonText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The eight data points as the document writes them: ten significant digits.
const std::vector<std::pair<std::string, std::string>> pointTexts = [] {
    const auto text = [](double value) {
        std::ostringstream out;
        // The classic locale keeps the decimal point a point. With a comma from the user's locale,
        // both the query and the expected document would differ.
        out.imbue(std::locale::classic());
        out.precision(10);
        out << value;
        return out.str();
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Geometry::Point& point : Geometry::demonstrationPoints())
        texts.emplace_back(text(point.latitude), text(point.longitude));
    return texts;
}();

// One Hello World request together with the document it must produce. source and target are
// indices into pointTexts; both path() and document() read the same fields, so the query and the
// expectation cannot drift apart.
struct HelloQuery {
    int source;
    int target;
    std::string aBool = "true";
    std::string aDouble = "3.1415926";
    std::string anInt = "42";
    std::string aTime;
    bool giveParameters = false;

    std::string path() const {
        std::string query = "/halloWorldServlet?SourceLat=" + pointTexts[source].first +
                            "&SourceLon=" + pointTexts[source].second +
                            "&TargetLat=" + pointTexts[target].first +
                            "&TargetLon=" + pointTexts[target].second;
        // Without the parameters the query has only the coordinates, yet document() still uses the
        // field values. The defaults above must therefore equal what the servlet falls back on
        // when a parameter is absent.
        if (giveParameters) {
            query += "&aBool=" + urlEncoded(aBool) + "&aDouble=" + urlEncoded(aDouble) +
                     "&anInt=" + urlEncoded(anInt) + "&aTime=" + urlEncoded(aTime);
        }
        return query;
    }

    // aTime is sent but does not enter the expected document. The other values go in as escaped
    // text, so 007 must come back as 007 and not as 7.
    std::string document() const {
        return helloWorldDocument(pointTexts[source], pointTexts[target], jsonText(aBool),
                                  jsonText(aDouble), jsonText(anInt));
    }
};

// The values index the request table, the names, the weights and the figures, so all of those must
// follow this order. The servlet kinds have to stay together from Catalogue to HelloWorld, because
// isServlet tests a range, and KindCount must stay last.
enum Kind {
    StaticSmall,
    Static1K,
    Static64K,
    Static1M,
    Catalogue,
    BoundingBox,
    JsonEcho,
    HelloWorld,
    NotFound,
    KindCount
};

const char* const kindNames[KindCount] = {"static <1 KiB", "static ~1 KiB", "static 64 KiB",
                                          "static 1 MiB",  "catalogue",     "bounding box",
                                          "JSON echo",     "Hello World",   "404"};

// Decides which requests pass the ServletGate. A servlet kind placed outside this range would run
// children while the kill fault believes that the clients have none.
bool isServlet(Kind kind) {
    return kind >= Catalogue && kind <= HelloWorld;
}

// The target as it stands in the request line, already percent-encoded, and the complete answer
// that get() must return for it.
struct Request {
    std::string target;
    std::string expected;
};

// Builds the rows by Kind, each with at least one variant. That matters: runClient takes an index
// modulo the row's size, and main uses the first entry of each row.
std::vector<std::vector<Request>> requestTable(const FixtureRoot& root) {
    std::vector<std::vector<Request>> table(KindCount);
    // Target and file name are separate because two targets may serve one file, as "/" and
    // "/index.html" do.
    const auto file = [&](Kind kind, const std::string& target, const std::string& name,
                          const std::string& type) {
        table[kind].push_back({target, fileAnswer(type, root.contents(name))});
    };
    file(StaticSmall, "/", "index.html", "text/html");
    file(StaticSmall, "/index.html", "index.html", "text/html");
    file(StaticSmall, "/style.css", "style.css", "text/css");
    file(StaticSmall, "/script.js", "script.js", "application/x-javascript");
    file(StaticSmall, "/image.png", "image.png", "image/png");
    // A file without a single byte still needs a full answer, so an empty body is told apart from
    // no answer at all.
    file(StaticSmall, "/empty.txt", "empty.txt", "text/plain");
    file(Static1K, "/block-1023.txt", "block-1023.txt", "text/plain");
    file(Static1K, "/block-1024.txt", "block-1024.txt", "text/plain");
    file(Static1K, "/block-1025.txt", "block-1025.txt", "text/plain");
    file(Static64K, "/data-64k.jpg", "data-64k.jpg", "image/jpeg");
    file(Static1M, "/big-1m.png", "big-1m.png", "image/png");

    // A query string that the servlet has no use for must leave the answer unchanged; the bounding
    // box gets the same test.
    table[Catalogue] = {{"/algorithms_information", jsonAnswer(demonstrationCatalogue)},
                        {"/algorithms_information?Key=x", jsonAnswer(demonstrationCatalogue)}};
    table[BoundingBox] = {{"/bounding_box", jsonAnswer(demonstrationBoundingBox)},
                          {"/bounding_box?any=thing", jsonAnswer(demonstrationBoundingBox)}};

    const std::string echo = "{\"route\":[1,2],\"text\":\"a \\\"quoted\\\" back\\\\slash\"}";
    // The variants after the first expect that a plus decodes to a space, that a missing input
    // gives {}, and that names are matched without regard to case with the first match winning:
    // INPUT=%5B%5D before input=x yields [].
    table[JsonEcho] = {{"/jsonservlet?input=" + urlEncoded(echo), jsonAnswer(echo)},
                       {"/jsonservlet?input=plus+sign", jsonAnswer("plus sign")},
                       {"/jsonservlet", jsonAnswer("{}")},
                       {"/jsonservlet?INPUT=%5B%5D&input=x", jsonAnswer("[]")}};

    std::vector<HelloQuery> hello(4);
    // The first entry sends no optional parameters. It becomes table[HelloWorld][0], which the
    // faults that disconnect during a servlet answer and kill a child also use.
    hello[0] = {0, 5, "true", "3.1415926", "42", "", false};
    hello[1] = {3, 7, "false", "2.5", "-7", "0", true};
    // Source and target are the same point here, and the texts hold a tab, a backslash and quotes.
    // The third text would close its JSON string and add a member if the servlet wrote it
    // unescaped.
    hello[2] = {6, 6, "tab\there", "back\\slash \"quoted\"", "\"},\"x\":\"", "7302", true};
    hello[3] = {1, 2, "TRUE", "1e3", "007", "-1", true};
    for (const HelloQuery& query : hello)
        table[HelloWorld].push_back({query.path(), jsonAnswer(query.document())});

    // A trailing slash or a capital letter must not reach the servlet. In the last case the
    // escapes decode to "..", and the expected answer names /etc/passwd, so the parent steps must
    // be dropped at the root instead of climbing out of it.
    table[NotFound] = {{"/missing.txt", notFound("/missing.txt")},
                       {"/no/such/dir/page.html", notFound("/no/such/dir/page.html")},
                       {"/bounding_box/", notFound("/bounding_box/")},
                       {"/Bounding_box", notFound("/Bounding_box")},
                       {"/%2e%2e/%2e%2e/etc/passwd", notFound("/etc/passwd")}};
    return table;
}

// How often each kind comes in a cycle of fifty requests.
const int kindWeights[KindCount] = {12, 5, 3, 1, 5, 5, 6, 7, 6};

// Repeats each kind as often as its weight and shuffles with a fixed seed, so each LoadRun gets
// the same order. The runs have to be identical for the comparison of memory between them to mean
// something.
std::vector<Kind> kindCycle() {
    std::vector<Kind> cycle;
    for (int kind = 0; kind < KindCount; ++kind)
        for (int i = 0; i < kindWeights[kind]; ++i)
            cycle.push_back(static_cast<Kind>(kind));
    std::shuffle(cycle.begin(), cycle.end(), std::mt19937(7));
    return cycle;
}

// ---------------------------------------------------------------------------
// Raw connections for the faults.

// A reset instead of an orderly close: the server's next write fails.
void abortiveClose(int fd) {
    // Linger switched on with a time of zero makes close() drop unsent data and send a reset at
    // once.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(fd);
}

// Reads until the peer closes, at most `limit` bytes or until `timeout`;
// `timedOut` tells whether the peer was still silent at the end.
std::string receive(int fd, std::chrono::milliseconds timeout, bool* timedOut = nullptr,
                    size_t limit = SIZE_MAX) {
    std::string received;
    // A fixed point in time, not a timeout per read, so a peer that trickles single bytes cannot
    // stretch the wait.
    const auto deadline = Clock::now() + timeout;
    char buffer[65536];
    if (timedOut != nullptr)
        *timedOut = false;
    while (received.size() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (timedOut != nullptr)
                *timedOut = true;
            break;
        }
        pollfd waiting{fd, POLLIN, 0};
        // Zero means the time ran out and a negative value may be an interrupted call. Both go
        // back to the top, where the clock decides whether to stop.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Asking for no more than what is left keeps the result within the limit even when more
        // bytes are already waiting.
        const ssize_t n = recv(fd, buffer, std::min(sizeof(buffer), limit - received.size()), 0);
        // An orderly close gives 0 and a reset gives -1. Both count as closed by the peer, so
        // timedOut stays false.
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

// ---------------------------------------------------------------------------
// Figures.

struct KindFigures {
    // Each request adds one to sent and one to exactly one of the other three, so sent equals
    // their sum.
    long sent = 0, correct = 0, wrong = 0, failed = 0;
    // One entry for each request really made. Those skipped after the deadline leave none, so the
    // percentiles cover fewer values than sent in that case.
    std::vector<double> milliseconds;
};

// Indexes faultNames, faultCounts and the figures, so a new fault needs an entry in each at the
// same position, before FaultCount.
enum Fault {
    MidRequest,
    MidResponse,
    Garbage,
    OverlongHead,
    BadEscape,
    NulByte,
    IdleWorkers,
    KillChild,
    FaultCount
};

const char* const faultNames[FaultCount] = {"disconnect mid-request", "disconnect mid-response",
                                            "garbage request",        "over-long request head",
                                            "invalid percent escape", "NUL byte",
                                            "10 idle connections",    "servlet child killed"};

// 334 faults in all at scale 1. The two that stop the clients' progress, holding the workers and
// killing a child, are kept rare.
const int faultCounts[FaultCount] = {60, 60, 60, 30, 60, 60, 1, 3};

struct FaultFigures {
    long injected = 0, survived = 0;
    std::vector<std::string> notes;
};

// Used in two ways: each client thread fills its own with kinds and samples, and LoadRun holds the
// one for the whole run, into which those are added.
struct RunFigures {
    double seconds = 0;
    KindFigures kinds[KindCount];
    FaultFigures faults[FaultCount];
    std::vector<std::string> wrongSamples;
    bool idleProbeAnsweredWhileHeld = false;
};

// Takes a copy because sorting would disturb the caller's order. The index is rounded down: with
// 100 values the 0.99 percentile is 0.99 * 99 = 98.01, so index 98, the second largest.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// ---------------------------------------------------------------------------
// One run: the clients and the fault thread.

// Servlet requests of the clients pass it; the kill fault closes it for a
// moment, so that the child it freezes is surely its own request's.
class ServletGate {
public:
    // Waits while the gate is closed, then counts the caller as inside. Each enter() needs its
    // leave(), or close() would wait forever.
    void enter() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !closed; });
        ++inside;
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mutex);
        --inside;
        // Clients in enter() and the fault thread in close() wait on the same condition variable.
        // Waking just one could wake the wrong one.
        changed.notify_all();
    }
    // Shuts the gate first and then waits for those inside to leave, so no newcomer can keep the
    // count above zero. After it returns, no client has a servlet request under way until open()
    // is called.
    void close() {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        changed.wait(lock, [this] { return inside == 0; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int inside = 0;
};

// One run with its own counters, figures and gate; run() resets none of them except the deadline,
// so an object serves for one run. It keeps references to the options, server, table and root,
// which must outlive it.
class LoadRun {
public:
    LoadRun(const Options& options, ServerProcess& server, int port,
            const std::vector<std::vector<Request>>& table, const FixtureRoot& root)
        : options(options), server(server), port(port), table(table), root(root),
          cycle(kindCycle()), probeExpected(fileAnswer("text/css", root.contents("style.css"))) {}

    RunFigures run() {
        // Set before any thread starts and not changed afterwards, so the threads can read it
        // without a lock.
        deadline = Clock::now() + std::chrono::seconds(options.deadlineSeconds);
        const auto start = Clock::now();
        std::vector<std::thread> clients;
        // Sized before the threads start, so the element each client writes to never moves. No
        // client touches another's element, which is why no lock is needed.
        std::vector<RunFigures> perClient(static_cast<size_t>(options.clients));
        for (int client = 0; client < options.clients; ++client)
            clients.emplace_back([this, client, &perClient] {
                runClient(client, perClient[static_cast<size_t>(client)]);
            });
        std::thread faults([this] { runFaults(); });
        for (std::thread& client : clients)
            client.join();
        // Only after both joins may the figures be read and merged: the fault thread writes its
        // part of them while it runs. The measured time includes faults that outlast the clients.
        faults.join();
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (const RunFigures& client : perClient) {
            for (int kind = 0; kind < KindCount; ++kind) {
                KindFigures& total = figures.kinds[kind];
                const KindFigures& part = client.kinds[kind];
                total.sent += part.sent;
                total.correct += part.correct;
                total.wrong += part.wrong;
                total.failed += part.failed;
                // The single times are gathered, not percentiles per client, because percentiles
                // cannot be combined afterwards.
                total.milliseconds.insert(total.milliseconds.end(), part.milliseconds.begin(),
                                          part.milliseconds.end());
            }
            for (const std::string& sample : client.wrongSamples)
                if (figures.wrongSamples.size() < 5)
                    figures.wrongSamples.push_back(sample);
        }
        return figures;
    }

private:
    void runClient(int client, RunFigures& own) {
        // Each client takes every clients-th number, so each request has exactly one owner without
        // a shared counter. With 50 clients, client 3 handles 3, 53, 103 and so on.
        for (int i = client; i < options.requests; i += options.clients) {
            const Kind kind = cycle[static_cast<size_t>(i) % cycle.size()];
            const std::vector<Request>& variants = table[kind];
            // The variant advances once in seven numbers, apart from the kind. For i = 53 the kind
            // is cycle[3], and a row of six variants gives 53 / 7 = 7, 7 % 6 = 1, the second.
            const Request& request = variants[static_cast<size_t>(i / 7) % variants.size()];
            KindFigures& figures = own.kinds[kind];
            // Counted before the deadline test, so that sent reaches the requested number even
            // when the time runs out.
            ++figures.sent;
            if (Clock::now() > deadline) {
                ++figures.failed;
                continue;
            }
            // Entered before the clock is read, so waiting for the kill fault to finish does not
            // count as the server's response time.
            if (isServlet(kind))
                gate.enter();
            const auto start = Clock::now();
            const std::string answer = get(port, request.target, 20s);
            figures.milliseconds.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (isServlet(kind))
                gate.leave();
            // An answer that differs is sorted in two: empty, a failed connection or a text ending
            // in the nine characters <timeout> counts as failed, and anything else as wrong.
            if (answer == request.expected) {
                ++figures.correct;
            } else if (answer.empty() || answer == "<connect failed>" ||
                       (answer.size() >= 9 &&
                        answer.compare(answer.size() - 9, 9, "<timeout>") == 0)) {
                ++figures.failed;
                if (own.wrongSamples.size() < 2)
                    own.wrongSamples.push_back("failed " + request.target + ": " +
                                               answer.substr(0, 200));
            } else {
                ++figures.wrong;
                if (own.wrongSamples.size() < 2)
                    own.wrongSamples.push_back("wrong " + request.target + ": " +
                                               answer.substr(0, 300));
            }
            // Drives the fault schedule. Failed and wrong answers count too, or the faults would
            // fall behind. Requests skipped after the deadline do not, which is why the fault
            // thread watches the clock as well.
            ++completed;
        }
    }

    // Asks for a static file, which needs no servlet and so does not pass the gate.
    bool probe() { return get(port, "/style.css", 20s) == probeExpected; }

    void runFaults() {
        std::vector<Fault> schedule;
        for (int fault = 0; fault < FaultCount; ++fault) {
            // Rounds to the nearest whole number: at scale 0.1 sixty becomes 6, while three gives
            // 0.8 and so 0, which max raises to 1. Each fault must be injected at least once for
            // main to accept the run.
            const int count =
                std::max(1, static_cast<int>(faultCounts[fault] * options.faultScale + 0.5));
            for (int i = 0; i < count; ++i)
                schedule.push_back(static_cast<Fault>(fault));
        }
        // The same generator shuffles the schedule and then supplies lengths and bytes to
        // inject(), so with its fixed seed each run starts from the same sequence.
        std::mt19937 generator(11);
        std::shuffle(schedule.begin(), schedule.end(), generator);

        for (size_t i = 0; i < schedule.size(); ++i) {
            // Spread over the run: fault i waits for its share of requests.
            const long due =
                static_cast<long>(i) * options.requests / static_cast<long>(schedule.size());
            // With 334 faults and 20000 requests, fault 167 waits for 167 * 20000 / 334 = 10000
            // completed requests. Fault 0 starts at once.
            while (completed.load() < due && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            // Faults not yet reached stay uninjected. A kind that never had its turn then fails
            // the check in main.
            if (Clock::now() > deadline)
                return;
            FaultFigures& fault = figures.faults[schedule[i]];
            ++fault.injected;
            std::string note;
            const bool held = inject(schedule[i], static_cast<int>(i), generator, note);
            const bool answering = probe();
            // Two things are required: the fault itself went as expected, and the server still
            // gives a correct answer right after it.
            if (held && answering) {
                ++fault.survived;
                // What the rare faults did is worth seeing even when survived.
                if (schedule[i] == KillChild || schedule[i] == IdleWorkers)
                    fault.notes.push_back(note);
            } else if (fault.notes.size() < 3) {
                fault.notes.push_back("FAILED: " +
                                      (answering ? note : note + " (no correct answer after it)"));
            }
        }
    }

    // Produces one fault and returns whether the server reacted to it as expected; note describes
    // what was seen. serial is the position in the schedule and selects between the variants of a
    // fault.
    bool inject(Fault fault, int serial, std::mt19937& generator, std::string& note) {
        switch (fault) {
        case MidRequest: {
            const std::string head =
                "GET /index.html?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            const int fd = connectTo(port);
            if (fd < 0)
                return false;
            // Sends between 1 byte and all but the last two, so the blank line that ends the head
            // is never complete and the server is left waiting for the rest when the connection
            // goes.
            sendAll(fd, head.substr(0, 1 + generator() % (head.size() - 2)));
            if (serial % 2 == 0) {
                close(fd);
            } else {
                abortiveClose(fd);
            }
            return true;
        }
        case MidResponse: {
            const int fd = connectTo(port);
            if (fd < 0)
                return false;
            if (serial % 2 == 0) {
                sendAll(fd, "GET /big-1m.png HTTP/1.1\r\nConnection: close\r\n\r\n");
                // Taking at most 4096 of more than a million bytes leaves the server in the middle
                // of its sending when the reset arrives.
                const std::string part = receive(fd, 5s, nullptr, 4096);
                abortiveClose(fd);
                note = "first bytes of the file answer wrong";
                // Only the part received can be compared. An empty part would match any prefix, so
                // it is refused separately.
                return part == fileAnswer("image/png", root.contents("big-1m.png"))
                                   .substr(0, part.size()) &&
                       !part.empty();
            }
            // The servlet child writes into a connection that is gone.
            sendAll(fd, "GET " + table[HelloWorld][0].target + " HTTP/1.1\r\n\r\n");
            abortiveClose(fd);
            // Nothing was read, so there is nothing to judge here; the probe that follows decides.
            return true;
        }
        case Garbage: {
            std::string bytes = pseudoRandomBytes(16 + generator() % 512, generator());
            // Never a method name: the first byte is a control byte.
            bytes[0] = static_cast<char>(1 + generator() % 31);
            // The blank line ends the head, so the server can judge these bytes without waiting
            // for more.
            return expectClosedWithoutAnswer(bytes + "\r\n\r\n", note);
        }
        case OverlongHead: {
            // Between 17000 and 24999 bytes, placed in a header line for even serials and in the
            // request line itself for odd ones, since either may be the part that overflows.
            const std::string filler(17000 + generator() % 8000, 'a');
            const std::string request =
                serial % 2 == 0 ? "GET /index.html HTTP/1.1\r\nX-Filler: " + filler + "\r\n\r\n"
                                : "GET /" + filler + " HTTP/1.1\r\n\r\n";
            return expectClosedWithoutAnswer(request, note);
        }
        case BadEscape: {
            // A percent sign without two hex digits must stay as it is, and decoding goes on after
            // it: in /%%41 the first sign is kept and %41 becomes A, hence /%A.
            static const std::vector<Request> cases = {
                {"/%zz%4", notFound("/%zz%4")},
                {"/index%2", notFound("/index%2")},
                {"/%%41", notFound("/%A")},
                {"/%g0.txt", notFound("/%g0.txt")},
                {"/jsonservlet?input=%zz%4%", jsonAnswer("%zz%4%")}};
            const Request& request = cases[static_cast<size_t>(serial) % cases.size()];
            const std::string answer = get(port, request.target, 20s);
            note = request.target + " gave " + answer.substr(0, 200);
            return answer == request.expected;
        }
        case NulByte: {
            const std::string index = fileAnswer("text/html", root.contents("index.html"));
            // Three places for the byte: raw in the request line, which must end in a close
            // without an answer, then escaped in a path and escaped in a parameter's value.
            switch (serial % 3) {
            case 0:
                return expectClosedWithoutAnswer(
                    std::string("GET /ind\0ex.html HTTP/1.1\r\n\r\n", 30), note);
            case 1: {
                // A decoded NUL ends the path: what follows it is never seen.
                const std::string answer = get(port, "/index.html%00.png", 20s);
                note = "/index.html%00.png gave " + answer.substr(0, 200);
                return answer == index;
            }
            default: {
                // Here too the text ends at the decoded NUL, so only ab is echoed.
                const std::string answer = get(port, "/jsonservlet?input=ab%00cd", 20s);
                note = "NUL in a value gave " + answer.substr(0, 200);
                return answer == jsonAnswer("ab");
            }
            }
        }
        case IdleWorkers:
            return holdAllWorkers(note);
        case KillChild:
            return killRunningChild(note);
        default:
            return false;
        }
    }

    // Sends a request that must be refused silently. Success means that not one byte came back and
    // that the server closed or reset the connection within ten seconds; silence on an open
    // connection is a failure.
    bool expectClosedWithoutAnswer(const std::string& request, std::string& note) {
        const int fd = connectTo(port);
        if (fd < 0)
            return false;
        sendAll(fd, request);
        bool timedOut = false;
        const std::string answer = receive(fd, 10s, &timedOut);
        close(fd);
        note = "answered \"" + answer.substr(0, 100) + "\"" + (timedOut ? ", not closed" : "");
        return answer.empty() && !timedOut;
    }

    // Ten connections that send nothing take all ten workers; a request
    // made meanwhile waits and is answered once they go.
    bool holdAllWorkers(std::string& note) {
        std::vector<int> idle;
        for (int i = 0; i < 10; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0)
                idle.push_back(fd);
        }
        // Gives the server time to accept the idle connections and hand them to its workers before
        // the real request arrives.
        std::this_thread::sleep_for(300ms);
        const int waiting = connectTo(port);
        const auto sent = Clock::now();
        sendAll(waiting, "GET /style.css HTTP/1.1\r\nConnection: close\r\n\r\n");
        pollfd answer{waiting, POLLIN, 0};
        // Only recorded and printed in the report; it does not decide whether the fault was
        // survived.
        figures.idleProbeAnsweredWhileHeld = poll(&answer, 1, 1000) > 0;
        // Frees the workers. This has to come before the wait for the answer, which may depend on
        // one of them.
        for (const int fd : idle)
            close(fd);
        const std::string late = receive(waiting, 20s);
        // Measured from the sending, so it includes the pause in which the idle connections were
        // held as well as the time until the server closed.
        const long waited = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        close(waiting);
        const bool correct = late == probeExpected;
        note = std::to_string(idle.size()) + " idle connections; a request sent meanwhile took " +
               std::to_string(waited) + " ms, answer " + (correct ? "correct" : "wrong");
        // Fewer than ten would not have occupied all the workers, so such a round does not count
        // as survived.
        return idle.size() == 10 && correct;
    }

    // Freezes the child of a Hello World request (SIGSTOP), so that the
    // console's key surely meets a running child, then presses the key.
    bool killRunningChild(std::string& note) {
        // Returns once no client has a servlet request in flight. From here on each way out has to
        // reach gate.open(), or the clients would wait in enter() for good.
        gate.close();
        const std::string expected = table[HelloWorld][0].expected;
        bool killed = false;
        bool prefix = true;
        // A child may finish before it can be caught, so a miss is normal and a new request is
        // tried, up to fifty times.
        for (int attempt = 0; attempt < 50 && !killed && Clock::now() < deadline; ++attempt) {
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            sendAll(fd, "GET " + table[HelloWorld][0].target + " HTTP/1.1\r\n\r\n");
            int frozen = -1;
            const auto giveUp = Clock::now() + 2s;
            while (frozen < 0 && Clock::now() < giveUp) {
                for (const int child : childrenOf(server.pid())) {
                    // Only a child that runs (R), sleeps (S) or waits for the disk (D) can be
                    // frozen in the middle of its work; a zombie, for instance, has already ended.
                    const char state = stateOf(child);
                    if (state != 'R' && state != 'S' && state != 'D')
                        continue;
                    kill(child, SIGSTOP);
                    int parent = 0;
                    // The signal takes effect a little later, so the state is polled for up to 100
                    // tries of 1 ms until it shows T.
                    for (int wait = 0; wait < 100 && stateOf(child, &parent) != 'T'; ++wait)
                        std::this_thread::sleep_for(1ms);
                    // The parent is read again together with the state: the child may have ended
                    // in between, and its number might by now belong to another process.
                    if (stateOf(child, &parent) == 'T' && parent == server.pid()) {
                        frozen = child;
                        break;
                    }
                    // A process stopped by mistake that is not the server's child is set going
                    // again.
                    if (parent != server.pid())
                        kill(child, SIGCONT);
                }
                pollfd done{fd, POLLIN, 0};
                // Data or a close on the connection before any child was frozen means this attempt
                // came too late.
                if (frozen < 0 && poll(&done, 1, 0) > 0)
                    break; // the run ended first
            }
            if (frozen < 0) {
                // Lets the missed answer finish before the next attempt, so that its child does
                // not mix with the next one.
                receive(fd, 10s);
                close(fd);
                continue;
            }
            server.press('k');
            // Reads until the connection closes, which must happen although the child never
            // finished its answer.
            const std::string answer = receive(fd, 10s);
            close(fd);
            // Waits up to five seconds for the frozen process to leave the server's list of
            // children.
            for (int wait = 0; wait < 500; ++wait) {
                const std::vector<int> children = childrenOf(server.pid());
                if (std::find(children.begin(), children.end(), frozen) == children.end())
                    break;
                std::this_thread::sleep_for(10ms);
            }
            // The child counts as killed unless it still shows as stopped.
            killed = stateOf(frozen) == '?' || stateOf(frozen, nullptr) != 'T';
            // The answer may be cut anywhere, even before its first byte, so an empty one passes
            // too. What did arrive must agree with the start of the full answer, and a longer text
            // fails.
            prefix = expected.compare(0, answer.size(), answer) == 0;
            note = "killed child answered " + std::to_string(answer.size()) + " of " +
                   std::to_string(expected.size()) + " bytes" +
                   (prefix ? "" : ", not a prefix of the answer");
        }
        gate.open();
        if (!killed && note.empty())
            note = "no running child caught";
        return killed && prefix;
    }

    const Options& options;
    ServerProcess& server;
    int port;
    const std::vector<std::vector<Request>>& table;
    const FixtureRoot& root;
    const std::vector<Kind> cycle;
    const std::string probeExpected;
    Clock::time_point deadline;
    // Written by all clients and read by the fault thread, hence atomic.
    std::atomic<long> completed{0};
    ServletGate gate;
    // While the threads run, only the fault thread writes here; run() adds the clients' parts
    // after the joins.
    RunFigures figures;
};

// ---------------------------------------------------------------------------

// Connections close a moment after the last answer; give them that moment:
// wait for the count to reach `expected`, or (without one, for a baseline)
// for the last connection to be closed and the count to hold still.
std::vector<std::string> settledDescriptors(int pid, size_t expected = SIZE_MAX) {
    // Only for a baseline: up to five seconds for the connections to go. A connection still
    // closing would make the baseline too high, and the later counts would then seem to differ.
    for (int wait = 0; expected == SIZE_MAX && wait < 100 && !openConnections(pid).empty(); ++wait)
        std::this_thread::sleep_for(50ms);
    std::vector<std::string> now = openDescriptors(pid);
    for (int wait = 0; wait < 100; ++wait) {
        std::this_thread::sleep_for(50ms);
        std::vector<std::string> later = openDescriptors(pid);
        // Two equal counts 50 ms apart are enough for a baseline; otherwise the count must match
        // exactly, so a lower one is waited on as well.
        const bool settled =
            expected == SIZE_MAX ? later.size() == now.size() : later.size() == expected;
        now = later;
        if (settled)
            break;
    }
    // After about five seconds the last list is returned whether settled or not, and the caller
    // compares and prints it.
    return now;
}

// Allows up to two seconds for the children to be gone and returns those that still remain, so an
// empty result means success.
std::vector<int> settledChildren(int pid) {
    std::vector<int> children = childrenOf(pid);
    for (int wait = 0; wait < 100 && !children.empty(); ++wait) {
        std::this_thread::sleep_for(20ms);
        children = childrenOf(pid);
    }
    return children;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        std::cerr << "usage: " << argv[0]
                  << " <program> [--requests N] [--clients N] [--runs N] [--faults SCALE]"
                     " [--memory-limit-kib N] [--skip-memory]"
                     " [--deadline SECONDS]\n";
        std::exit(2);
    }
    options.program = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "0";
        // The only flag without a value, so it has to leave the loop body before the index moves
        // past one.
        if (flag == "--skip-memory") {
            options.checkMemory = false;
            continue;
        }
        ++i;
        if (flag == "--requests")
            options.requests = std::atoi(value);
        else if (flag == "--clients")
            options.clients = std::max(1, std::atoi(value));
        else if (flag == "--runs")
            options.runs = std::max(1, std::atoi(value));
        else if (flag == "--faults")
            options.faultScale = std::atof(value);
        else if (flag == "--memory-limit-kib")
            options.memoryLimitKiB = std::atol(value);
        else if (flag == "--deadline")
            options.deadlineSeconds = std::atoi(value);
        else {
            std::cerr << "unknown option " << flag << "\n";
            // Status 2 marks a wrong command line, apart from 1 for a failed test.
            std::exit(2);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // Connections that the server resets, and a key press to a server that
    // has died, must show as failures, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared before the server, so it is destroyed after it and the files stay in place as long
    // as the server runs.
    FixtureRoot root;
    // Built from the bytes in memory before the server starts, so nothing the server does can
    // influence what is expected of it.
    const auto table = requestTable(root);
    const int port = freePort();
    ServerProcess server(options.program, {"-d", root.path, "-p", std::to_string(port)});
    if (!waitUntilListening(server, port)) {
        std::cerr << "the server did not start:\n" << server.console() << server.errors();
        return 1;
    }

    bool passed = true;
    // Notes a failure and goes on, so that one run of the program shows everything that is wrong.
    const auto check = [&passed](bool condition, const std::string& failure) {
        if (!condition) {
            std::cout << "FAILED: " << failure << "\n";
            passed = false;
        }
    };

    // One of every request first, so that lazily made resources exist
    // before the descriptors and the memory are counted.
    for (const auto& variants : table)
        for (const Request& request : variants)
            check(get(port, request.target, 20s) == request.expected,
                  "warm-up answer for " + request.target);
    // Taken after the warm-up. All later descriptor counts are compared with this one, not with
    // each other, so a slow loss over several runs shows as well.
    const std::vector<std::string> baseline = settledDescriptors(server.pid());
    std::vector<long> resident{residentKiB(server.pid())};
    std::vector<size_t> descriptors{baseline.size()};
    std::vector<RunFigures> runs;

    for (int run = 0; run < options.runs; ++run) {
        // A new LoadRun each time, over the same server process, table and seeds: only the server
        // carries anything over from one run to the next.
        runs.push_back(LoadRun(options, server, port, table, root).run());
        const std::vector<std::string> after = settledDescriptors(server.pid(), baseline.size());
        descriptors.push_back(after.size());
        resident.push_back(residentKiB(server.pid()));
        // The lists are printed in full because the names show which descriptor is the extra one,
        // which the bare count does not.
        if (after.size() != baseline.size()) {
            std::cout << "descriptors before:\n";
            for (const std::string& fd : baseline)
                std::cout << "  " << fd << "\n";
            std::cout << "descriptors after run " << run + 1 << ":\n";
            for (const std::string& fd : after)
                std::cout << "  " << fd << "\n";
        }
        check(after.size() == baseline.size(),
              "open descriptors after run " + std::to_string(run + 1) + " differ from before");
        check(settledChildren(server.pid()).empty(),
              "servlet children left after run " + std::to_string(run + 1));
    }

    // Once more the first variant of each kind, since the probes during the faults asked only for
    // a static file.
    for (const auto& variants : table)
        check(get(port, variants.front().target, 20s) == variants.front().expected,
              "answer after the runs for " + variants.front().target);

    // The table.
    std::printf("\nLoad and fault test: %d run(s) of %d requests from %d clients, loopback\n",
                options.runs, options.requests, options.clients);
    for (size_t r = 0; r < runs.size(); ++r) {
        const RunFigures& figures = runs[r];
        long sent = 0, correct = 0, wrong = 0, failed = 0;
        std::printf("\nRun %zu (%.1f s)\n", r + 1, figures.seconds);
        std::printf("  %-16s %8s %8s %6s %7s %9s %9s\n", "request kind", "sent", "correct", "wrong",
                    "failed", "p50 ms", "p99 ms");
        std::vector<double> all;
        for (int kind = 0; kind < KindCount; ++kind) {
            const KindFigures& k = figures.kinds[kind];
            std::printf("  %-16s %8ld %8ld %6ld %7ld %9.2f %9.2f\n", kindNames[kind], k.sent,
                        k.correct, k.wrong, k.failed, percentile(k.milliseconds, 0.5),
                        percentile(k.milliseconds, 0.99));
            sent += k.sent;
            correct += k.correct;
            wrong += k.wrong;
            failed += k.failed;
            all.insert(all.end(), k.milliseconds.begin(), k.milliseconds.end());
        }
        // Computed from all times together. An average of the percentiles per kind would give a
        // rare kind the same weight as a frequent one.
        std::printf("  %-16s %8ld %8ld %6ld %7ld %9.2f %9.2f\n", "all", sent, correct, wrong,
                    failed, percentile(all, 0.5), percentile(all, 0.99));
        std::printf("  %-26s %9s %9s\n", "fault", "injected", "survived");
        for (int fault = 0; fault < FaultCount; ++fault) {
            const FaultFigures& f = figures.faults[fault];
            std::printf("  %-26s %9ld %9ld\n", faultNames[fault], f.injected, f.survived);
            for (const std::string& note : f.notes)
                std::printf("    note: %s\n", note.c_str());
            // The first half matters when the deadline cut the run short: zero injected and zero
            // survived would otherwise look like success.
            check(f.injected > 0 && f.survived == f.injected,
                  std::string("fault not survived: ") + faultNames[fault]);
        }
        std::printf("  request made while 10 idle connections held the workers: %s\n",
                    figures.idleProbeAnsweredWhileHeld ? "answered at once" : "waited for them");
        for (const std::string& sample : figures.wrongSamples)
            std::printf("  sample: %s\n", sample.c_str());
        // The first comparison catches requests that were never counted; the second then rules out
        // wrong and failed answers at once.
        check(sent == options.requests && correct == sent,
              "run " + std::to_string(r + 1) + ": not every answer was correct");
    }

    std::printf("\n  %-22s %10s", "server resources", "before");
    for (size_t r = 0; r < runs.size(); ++r)
        std::printf(" %10s%zu", "after run ", r + 1);
    std::printf("\n  %-22s %10zu", "open descriptors", descriptors[0]);
    for (size_t r = 1; r < descriptors.size(); ++r)
        std::printf(" %11zu", descriptors[r]);
    std::printf("\n  %-22s %10ld", "resident memory KiB", resident[0]);
    for (size_t r = 1; r < resident.size(); ++r)
        std::printf(" %11ld", resident[r]);
    const std::vector<int> children = settledChildren(server.pid());
    std::printf("\n  children or zombies left: %zu\n", children.size());
    check(children.empty(), "children left at the end");
    if (options.checkMemory && resident.size() >= 3) {
        // Compares the last two readings only: with 9000, 12000 and 12100 KiB the growth is 100.
        // The rise in the first run, while the server's memory is still settling under load, is
        // not held against it, and a shrinking process passes.
        const long growth = resident.back() - resident[resident.size() - 2];
        std::printf("  memory growth over the last identical run: %ld KiB (limit %ld KiB)\n",
                    growth, options.memoryLimitKiB);
        check(growth <= options.memoryLimitKiB, "resident memory grew over an identical run");
    }

    // Ends the server by a key press, as a user would, so that its own shutdown is tested too.
    server.press();
    const int status = server.waitForExit(10s);
    check(status == 0, "the server did not stop with status 0 (" + std::to_string(status) + ")");
    check(server.errors().empty(), "the server wrote to standard error:\n" + server.errors());
    // Fetched after the wait for the exit, so that what the server printed while stopping can be
    // searched as well.
    const std::string console = server.console();
    check(console.find("ASSERTION FAILED") == std::string::npos, "an assertion failed");
    std::printf("\n%s\n", passed ? "PASSED: nothing wrong, failed or leaked"
                                 : "FAILED (see the lines above)");
    return passed ? 0 : 1;
}
