#pragma once

#include "Algorithms/Routing/PendingHierarchy.h"
#include "Algorithms/Routing/PendingLandmarks.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Orvane {

// Builds the contraction hierarchies a server lacks while it serves.
//
// The build runs in a process of its own, forked before the server starts
// listening and set going once it does: its gigabytes of working memory
// then never join what every query's fork copies, and nothing half-built is
// ever in the server's memory. It sends its progress over a pipe to a thread
// of the server, which shows it on the console and in the pending
// hierarchies' state, stores each finished hierarchy in the graph file
// (atomically, so that a stop later loses nothing) and then publishes it:
// children forked from then on answer on it. Without a graph file the
// arrays come over the pipe instead and last as long as the server.
//
// Missing landmarks come first (both metrics side by side; they take
// seconds where a hierarchy takes minutes), then the hierarchies in the order
// given, one after the other, then those whose stored copy its check refused
// (see settle). Landmarks need the graph file.
class BackgroundContraction {
public:
    // `graphFile`: the graph file `graph` was mapped from, or empty.
    // `landmarks`: empty, or the travel-time and the length landmarks when
    // either is missing (the other one is stored with it). `checked`: the
    // hierarchies the file holds, built only if settle says so.
    BackgroundContraction(const Graph::RoadGraph& graph, std::string graphFile,
                          std::vector<PendingHierarchy*> missing,
                          std::vector<PendingLandmarks*> landmarks = {},
                          std::vector<PendingHierarchy*> checked = {});
    // Stops the build (its process is killed) unless it has ended.
    ~BackgroundContraction();
    BackgroundContraction(const BackgroundContraction&) = delete;
    BackgroundContraction& operator=(const BackgroundContraction&) = delete;

    // Forks the building process, which waits for go(). Call it before any
    // other thread runs and before the server's large allocations. False
    // (and nothing built; the hierarchies say why) when fork fails.
    bool fork();
    // The building starts, and the thread that follows it.
    void go();
    // Kills the building process and waits for the thread.
    void stop();
    // The check of a `checked` hierarchy has ended: `build` when it refused
    // the stored one, which is then built like a missing one. Each is
    // settled once, from any thread, after go() and before stop(). False
    // when there is no building process to build it (it never started, or
    // has ended).
    bool settle(Graph::Metric metric, bool build);

    // Set in the environment, the building process waits at each round until
    // the file it names exists: tests hold a build to see the server's answers
    // meanwhile.
    static constexpr const char* holdVariable = "ORVANE_HOLD_CONTRACTION";

private:
    [[noreturn]] void build();
    void buildOne(Graph::Metric metric, const char* hold);
    void selectLandmarks();
    void follow();
    void failRemaining(const std::string& reason);

    const Graph::RoadGraph& graph;
    const std::string graphFile;
    const std::vector<PendingHierarchy*> missing;
    const std::vector<PendingLandmarks*> landmarks;
    const std::vector<PendingHierarchy*> checked;
    // Per metric code: settled to be built.
    std::atomic<bool> rebuilt[2] = {false, false};
    pid_t builder = -1;
    int statusPipe = -1;  // the building process writes its records here...
    int controlPipe = -1; // ...and reads the start signal here (the server's ends)
    std::atomic<bool> stopping{false};
    std::thread follower;
};

} // namespace Orvane
