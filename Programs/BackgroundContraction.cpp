/*
 * Builds contraction hierarchies and landmarks in a forked child process and hands them to the
 * objects in the server that wait for them. fork sets up the child and two pipes, and the child
 * waits until go has started the follower thread and sent it a byte. From then on the child's
 * records go up the status pipe to follow, while settle sends verdicts on checked hierarchies down
 * the control pipe. Results return through the graph file, or, for a hierarchy that was not
 * stored, through the pipe. stop ends the child, joins the thread and closes the pipes.
 */
#include "Programs/BackgroundContraction.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"
#include "Routing/Landmarks/LandmarkSelection.h"
#include "Routing/Landmarks/LandmarkStorage.h"
#include "Server/Console.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Orvane {

namespace {

// What the building process tells the server, each record whole in one
// write (they are far below the size a pipe writes atomically).
struct Record {
    enum Kind : std::uint32_t {
        Progress,
        // Built and stored in the graph file.
        Stored,
        // Built but not stored; the reason (empty without a graph file) and
        // then the arrays follow.
        Kept,
        // Not built; the reason follows.
        Failed,
        // The missing landmarks selected and stored in the graph file.
        LandmarksStored,
        // Not selected or not stored; the reason follows.
        LandmarksFailed,
    };
    // Records cross the pipe as raw bytes. Both ends are the same program, one forked from the
    // other, so the layout agrees.
    std::uint32_t kind = Progress;
    std::uint32_t metric = 0;
    std::uint32_t contracted = 0;
    std::uint32_t numNodes = 0;
    std::uint64_t shortcuts = 0;
    double seconds = 0;
    // Length of the text that comes right after the record; sendRecord fills it in, whatever the
    // caller set.
    std::uint64_t textBytes = 0;
    // Of a Kept hierarchy.
    std::uint32_t coreSize = 0;
};

// write may take less than asked or be interrupted by a signal, so it is repeated until all bytes
// are out. After false, part of the data may already be in the pipe.
bool writeAll(int fd, const void* data, std::size_t bytes) {
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::write(fd, from, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        from += written;
        bytes -= static_cast<std::size_t>(written);
    }
    return true;
}

// The end of the stream counts as failure, even before the first byte; that is how both processes
// notice that the other end has closed.
bool readAll(int fd, void* data, std::size_t bytes) {
    char* to = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got = ::read(fd, to, bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

// The count goes first so that the reader can make room. Elements travel as raw bytes, so T must
// not hold pointers or own memory.
template <typename T> bool writeArray(int fd, ArrayView<T> values) {
    const std::uint64_t count = values.size();
    return writeAll(fd, &count, sizeof count) &&
           writeAll(fd, values.data(), values.size() * sizeof(T));
}

// The stream does not say which array comes next: reads must follow the order of the writes
// exactly.
template <typename T> bool readArray(int fd, std::vector<T>& values) {
    std::uint64_t count = 0;
    if (!readAll(fd, &count, sizeof count))
        return false;
    values.resize(count);
    return readAll(fd, values.data(), count * sizeof(T));
}

bool sendRecord(int fd, Record record, const std::string& text = "") {
    record.textBytes = text.size();
    return writeAll(fd, &record, sizeof record) && writeAll(fd, text.data(), text.size());
}

// The inverse of codeOf: 0 is travel time, and any other code reads as length.
Graph::Metric metricOf(std::uint32_t code) {
    return code == 0 ? Graph::Metric::TravelTime : Graph::Metric::Length;
}

std::uint32_t codeOf(Graph::Metric metric) {
    return metric == Graph::Metric::TravelTime ? 0 : 1;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Puts a status from waitpid into words; a child that left through _exit(1) gives "ended with
// status 1".
std::string endOf(int status) {
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

// The pending objects are not owned and must last until stop has joined the follower, which
// publishes into them.
BackgroundContraction::BackgroundContraction(const Graph::RoadGraph& graph, std::string graphFile,
                                             std::vector<PendingHierarchy*> missing,
                                             std::vector<PendingLandmarks*> landmarks,
                                             std::vector<PendingHierarchy*> checked)
    : graph(graph), graphFile(std::move(graphFile)), missing(std::move(missing)),
      landmarks(std::move(landmarks)), checked(std::move(checked)) {}

BackgroundContraction::~BackgroundContraction() {
    stop();
}

// The child gets only the calling thread, so a lock that another thread holds at this moment would
// stay locked in it for good. On Linux the death signal set below is tied to the thread that
// forks, so that thread has to live as long as the build is wanted.
bool BackgroundContraction::fork() {
    int status[2], control[2];
    if (pipe(status) != 0) {
        failRemaining(std::string("no pipe to its build (") + std::strerror(errno) + ")");
        return false;
    }
    if (pipe(control) != 0) {
        failRemaining(std::string("no pipe to its build (") + std::strerror(errno) + ")");
        // Closed only after the message is made, as close may change errno.
        close(status[0]);
        close(status[1]);
        return false;
    }
    // Text still in the buffers would be copied into the child and could come out twice.
    std::cout << std::flush;
    std::fflush(stdout);
    const pid_t parent = getpid();
    builder = ::fork();
    if (builder < 0) {
        failRemaining(std::string("its build could not start (fork: ") + std::strerror(errno) +
                      ")");
        for (const int fd : {status[0], status[1], control[0], control[1]})
            close(fd);
        return false;
    }
    if (builder == 0) {
        // Dies with the server, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only what happens after prctl. If the server ended before that,
        // the child already has another parent and leaves here.
        if (getppid() != parent)
            _exit(1);
        // Each side closes the ends it does not use: a read sees the end of a pipe only when no
        // process holds its writing end any more.
        close(status[0]);
        close(control[1]);
        statusPipe = status[1];
        controlPipe = control[0];
        // Does not return: every path through build ends in _exit, so the child never runs on into
        // the server's code.
        build();
    }
    close(status[1]);
    close(control[0]);
    statusPipe = status[0];
    controlPipe = control[1];
    return true;
}

// Does nothing without a child or on a second call. The follower starts before the byte is sent,
// so the child's records have a reader from the beginning.
void BackgroundContraction::go() {
    if (builder <= 0 || follower.joinable())
        return;
    follower = std::thread([this] { follow(); });
    const char start = 'g';
    writeAll(controlPipe, &start, 1);
}

void BackgroundContraction::stop() {
    // Set before the kill, so that follow, on seeing the pipe end, knows this was intended and
    // reports no failure.
    stopping = true;
    if (builder > 0)
        kill(builder, SIGKILL);
    // The child is waited for once: by the follower at its end if there is one, otherwise here.
    if (follower.joinable()) {
        follower.join();
    } else if (builder > 0) {
        int status = 0;
        while (waitpid(builder, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // With these reset, a further call, such as the destructor's after an explicit stop, finds
    // nothing to do. The pipes are closed after the join because the follower reads from one of
    // them.
    builder = -1;
    for (int* fd : {&statusPipe, &controlPipe}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// Runs in the child: waits for go, then does the landmarks, the missing hierarchies and last the
// checked ones that were refused.
void BackgroundContraction::build() {
    // Queries come first; the build takes what they leave of the cores.
    setpriority(PRIO_PROCESS, 0, 10);
    char start = 0;
    // Fails if the server closed the pipe without calling go; then there is nothing to build.
    if (!readAll(controlPipe, &start, 1))
        _exit(0);
    if (!landmarks.empty())
        selectLandmarks();
    const char* hold = std::getenv(holdVariable);
    for (PendingHierarchy* pending : missing)
        buildOne(pending->metric(), hold);
    // Each checked hierarchy's verdict, in the order the checks end.
    for (std::size_t n = 0; n < checked.size(); ++n) {
        unsigned char verdict[2];
        if (!readAll(controlPipe, verdict, sizeof verdict))
            _exit(0);
        // The first byte is the metric's code, the second 'b' to build; with 's' the verdict is
        // only counted.
        if (verdict[1] == 'b')
            buildOne(metricOf(verdict[0]), hold);
    }
    _exit(0);
}

// Returns once the hierarchy is stored or sent. A failure ends the whole process, so later
// hierarchies are not built either; follow marks them unavailable when the pipe ends.
void BackgroundContraction::buildOne(Graph::Metric metric, const char* hold) {
    Routing::ContractionOptions options;
    options.progress = [this, hold](const Routing::ContractionProgress& progress) {
        Record record;
        record.metric = codeOf(progress.metric);
        record.contracted = progress.contracted;
        record.numNodes = progress.numNodes;
        record.shortcuts = progress.shortcuts;
        record.seconds = progress.seconds;
        // The server gone or stopping: no one waits for the result.
        if (!sendRecord(statusPipe, record))
            return false;
        struct stat held;
        // With a path in `hold`, the build pauses after each report until a file of that name
        // exists, looking every 20 ms.
        while (hold != nullptr && *hold != '\0' && stat(hold, &held) != 0)
            usleep(20000);
        return true;
    };
    Routing::ContractionHierarchy hierarchy;
    const auto start = std::chrono::steady_clock::now();
    try {
        hierarchy = Routing::buildContractionHierarchy(graph, metric, options);
    } catch (const std::exception& failure) {
        Record record;
        record.kind = Record::Failed;
        record.metric = codeOf(metric);
        sendRecord(statusPipe, record, failure.what());
        _exit(1);
    }
    Record record;
    record.metric = codeOf(metric);
    record.numNodes = hierarchy.numNodes();
    record.contracted = hierarchy.numNodes();
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error;
    // Storing comes first, as the server can then read the result from the file. Without a graph
    // file `error` stays empty, which follow takes as nothing to complain about.
    if (!graphFile.empty() && Routing::storeContractionHierarchy(graphFile, hierarchy, error)) {
        record.kind = Record::Stored;
        if (!sendRecord(statusPipe, record))
            _exit(1);
        return;
    }
    record.kind = Record::Kept;
    record.coreSize = hierarchy.coreSize();
    const Routing::ContractionHierarchy::Views& arrays = hierarchy.arrays();
    // The arrays follow the record in the order in which follow reads them; a change here needs
    // the same change there.
    if (!sendRecord(statusPipe, record, error) || !writeArray(statusPipe, arrays.rankOfNode) ||
        !writeArray(statusPipe, arrays.nodeOfRank) || !writeArray(statusPipe, arrays.upFirst) ||
        !writeArray(statusPipe, arrays.up) || !writeArray(statusPipe, arrays.upUnpack) ||
        !writeArray(statusPipe, arrays.downFirst) || !writeArray(statusPipe, arrays.down) ||
        !writeArray(statusPipe, arrays.downUnpack))
        _exit(1);
}

bool BackgroundContraction::settle(Graph::Metric metric, bool build) {
    if (builder <= 0 || controlPipe < 0)
        return false;
    // Noted before the verdict is sent, so that follow can tell a refused hierarchy left unbuilt
    // from one that passed its check.
    if (build)
        rebuilt[codeOf(metric)] = true;
    // Two bytes are one write: the checks of both metrics may settle at once.
    const unsigned char verdict[2] = {static_cast<unsigned char>(codeOf(metric)),
                                      static_cast<unsigned char>(build ? 'b' : 's')};
    // Fails once the building process has ended (broken pipes are ignored).
    return writeAll(controlPipe, verdict, sizeof verdict);
}

// Expects two entries, indexed 0 and 1. A set that is already there is copied instead of selected
// again, because both are stored in one call.
void BackgroundContraction::selectLandmarks() {
    const auto start = std::chrono::steady_clock::now();
    Routing::Landmarks sets[2];
    std::thread second;
    // Counts down so that set 1 gets its own thread before this one is busy with set 0; if both
    // are needed, they are selected side by side.
    for (int m = 1; m >= 0; --m) {
        if (const Routing::Landmarks* there = landmarks[m]->ready()) {
            sets[m] = *there;
        } else if (m == 1) {
            second = std::thread(
                [&] { sets[1] = Routing::selectLandmarks(graph, landmarks[1]->metric()); });
        } else {
            sets[0] = Routing::selectLandmarks(graph, landmarks[0]->metric());
        }
    }
    // Must come before the store, which reads the set this thread fills.
    if (second.joinable())
        second.join();
    Record record;
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error;
    if (Routing::storeLandmarks(graphFile, graph, {&sets[0], &sets[1]}, error)) {
        record.kind = Record::LandmarksStored;
        sendRecord(statusPipe, record);
    } else {
        record.kind = Record::LandmarksFailed;
        sendRecord(statusPipe, record, error);
    }
}

void BackgroundContraction::follow() {
    // What may be built: the missing hierarchies, then the checked ones.
    std::vector<PendingHierarchy*> built = missing;
    // The missing ones come first, so an index below missing.size() tells the two groups apart at
    // the end. A record names only its metric, so each metric should occur once across both lists.
    built.insert(built.end(), checked.begin(), checked.end());
    std::vector<bool> settled(built.size(), false);
    bool landmarksSettled = landmarks.empty();
    std::unique_ptr<Routing::ContractionProgressLine> line;
    // The progress line is drawn into this stream instead of the terminal, so that sayWhole can
    // put each piece out in one go.
    std::ostringstream lineText;
    // No metric has the code -1, so the first progress record creates a line; a change of metric
    // starts a new one.
    int lineMetric = -1;
    for (;;) {
        Record record;
        // Also the normal way out: the read fails when the child has ended and its side of the
        // pipe is closed.
        if (!readAll(statusPipe, &record, sizeof record))
            break;
        std::string text(record.textBytes, '\0');
        if (!readAll(statusPipe, text.data(), text.size()))
            break;
        if (record.kind == Record::LandmarksStored || record.kind == Record::LandmarksFailed) {
            landmarksSettled = true;
            // Starts as the child's reason, which stands if nothing was stored; opening or loading
            // the file may replace it with an error of its own.
            std::string error = text;
            std::optional<Graph::GraphFile> file;
            if (record.kind == Record::LandmarksStored)
                file = Graph::GraphFile::open(graphFile, error);
            std::string said = "Landmarks selected in " + seconds(record.seconds) + " s.\n";
            for (PendingLandmarks* pending : landmarks) {
                // Sets that were ready before are in use already and stay as they are.
                if (pending->ready() != nullptr)
                    continue;
                Routing::Landmarks set;
                if (file && Routing::loadLandmarks(*file, graph, pending->metric(), set, error) ==
                                Routing::LandmarkLoad::Loaded) {
                    pending->publish(std::move(set));
                } else {
                    pending->unavailable("they could not be selected and stored: " + error + ".");
                    said += "\033[31mERROR: the landmarks for " +
                            std::string(Graph::metricName(pending->metric())) +
                            " are not there: " + error + ".\033[0m\n";
                }
            }
            if (file)
                said += "Landmarks stored in " + graphFile + ".\n";
            sayWhole(said);
            continue;
        }
        const Graph::Metric metric = metricOf(record.metric);
        std::size_t index = 0;
        while (index < built.size() && built[index]->metric() != metric)
            ++index;
        if (index == built.size())
            break;
        PendingHierarchy& pending = *built[index];
        const std::string name = Graph::metricName(metric);

        if (record.kind == Record::Progress) {
            if (lineMetric != static_cast<int>(record.metric)) {
                line = std::make_unique<Routing::ContractionProgressLine>(lineText, false);
                lineMetric = static_cast<int>(record.metric);
            }
            // The share of nodes contracted, from 0 to 1: 250 of 1000 gives 0.25. Without nodes it
            // is 0, which avoids a division by zero.
            pending.building(record.numNodes == 0
                                 ? 0.0
                                 : static_cast<double>(record.contracted) / record.numNodes);
            Routing::ContractionProgress progress;
            progress.metric = metric;
            progress.contracted = record.contracted;
            progress.numNodes = record.numNodes;
            progress.shortcuts = record.shortcuts;
            progress.seconds = record.seconds;
            line->update(progress);
            if (!lineText.str().empty()) {
                sayWhole(lineText.str());
                lineText.str("");
            }
            continue;
        }
        // Every kind of record that gets this far is a final result, so the report after the loop
        // need not cover this hierarchy.
        settled[index] = true;
        if (record.kind == Record::Failed) {
            pending.unavailable("its build failed: " + text + ".");
            sayWhole("\033[31mERROR: the contraction hierarchy for " + name +
                     " could not be built: " + text + ".\033[0m\n");
            continue;
        }
        const std::string built =
            "Contraction hierarchy for " + name + " built in " + seconds(record.seconds) + " s.\n";
        if (record.kind == Record::Stored) {
            std::string error;
            // The child's memory cannot be reached from here. The file is opened anew to find what
            // the child has just stored in it.
            std::optional<Graph::GraphFile> file = Graph::GraphFile::open(graphFile, error);
            Routing::ContractionHierarchy hierarchy;
            if (file && Routing::loadContractionHierarchy(*file, graph, metric, hierarchy, error) ==
                            Routing::HierarchyLoad::Loaded) {
                pending.publish(std::move(hierarchy));
                sayWhole(built + "Contraction hierarchy for " + name + " stored in " + graphFile +
                         ".\n");
            } else {
                pending.unavailable(
                    "it was built and stored, but could not be read back: " + error + ".");
                sayWhole(built + "\033[31mERROR: the stored contraction hierarchy for " + name +
                         " could not be read back: " + error + ".\033[0m\n");
            }
            continue;
        }
        Routing::ContractionHierarchyArrays arrays;
        if (!readArray(statusPipe, arrays.rankOfNode) ||
            !readArray(statusPipe, arrays.nodeOfRank) || !readArray(statusPipe, arrays.upFirst) ||
            !readArray(statusPipe, arrays.up) || !readArray(statusPipe, arrays.upUnpack) ||
            !readArray(statusPipe, arrays.downFirst) || !readArray(statusPipe, arrays.down) ||
            !readArray(statusPipe, arrays.downUnpack)) {
            // The stream broke off inside the arrays, so the hierarchy counts as unfinished again
            // and is marked unavailable below.
            settled[index] = false;
            break;
        }
        arrays.coreSize = record.coreSize;
        // The fingerprint is computed here and not sent; the child built from its forked copy of
        // this same graph.
        Routing::ContractionHierarchy hierarchy(metric, Routing::fingerprintOf(graph),
                                                std::move(arrays));
        hierarchy.shareWithChildren();
        pending.publish(std::move(hierarchy));
        // An empty text means that there was no graph file to store into, which is no error and
        // gets no message.
        sayWhole(built + (text.empty()
                              ? std::string()
                              : "Could not store the contraction hierarchy: " + text + ".\n"));
    }
    int status = 0;
    // Collects the child's status for the messages below and leaves no zombie process behind.
    while (waitpid(builder, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopping)
        return;
    // Whatever got no final record is made unavailable now, so that nothing goes on waiting for a
    // child that is gone.
    bool unfinished = !landmarksSettled;
    if (!landmarksSettled)
        for (PendingLandmarks* pending : landmarks)
            if (pending->ready() == nullptr)
                pending->unavailable("their selection stopped before it was done (" +
                                     endOf(status) + ").");
    for (std::size_t i = 0; i < built.size(); ++i) {
        // A checked one is built only once its check has refused it.
        if (!settled[i] && (i < missing.size() || rebuilt[codeOf(built[i]->metric())])) {
            unfinished = true;
            built[i]->unavailable("its build stopped before it was done (" + endOf(status) + ").");
        }
    }
    // One message for all of them, however many were left unfinished.
    if (unfinished)
        sayWhole("\033[31mERROR: the contraction hierarchies' build stopped before it was done (" +
                 endOf(status) + ").\033[0m\n");
}

// Used when no child came to be. The checked hierarchies are left out, as their own check decides
// whether they can be used.
void BackgroundContraction::failRemaining(const std::string& reason) {
    for (PendingHierarchy* pending : missing)
        if (pending->ready() == nullptr)
            pending->unavailable(reason + ".");
    for (PendingLandmarks* pending : landmarks)
        if (pending->ready() == nullptr)
            pending->unavailable(reason + ".");
}

} // namespace Orvane
