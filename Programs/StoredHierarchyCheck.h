#pragma once

#include "Algorithms/Routing/PendingHierarchy.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Orvane {

// Checks the hierarchies a graph file holds while the server serves.
//
// The check of a stored hierarchy looks at every one of its arcs (seconds
// of processor time at a million nodes, most of a contracted file's start):
// the server listens first, the hierarchies' queries answer that they are
// being checked, and each hierarchy is published once its check has passed,
// from a thread of the process the runs are forked from. Nothing unchecked
// is ever published.
class StoredHierarchyCheck {
public:
    // Called on the checking thread when a check has ended: `refusal` empty
    // once the hierarchy is published, else why it is not (as
    // Routing::loadContractionHierarchy says it).
    using Verdict = std::function<void(PendingHierarchy& pending, const std::string& refusal)>;

    // `stored`: the hierarchies `file` holds (Routing::holdsContractionHierarchy),
    // each set to PendingHierarchy::checking here.
    StoredHierarchyCheck(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                         std::vector<PendingHierarchy*> stored, Verdict verdict);
    // Waits for the checks.
    ~StoredHierarchyCheck();
    StoredHierarchyCheck(const StoredHierarchyCheck&) = delete;
    StoredHierarchyCheck& operator=(const StoredHierarchyCheck&) = delete;

    // The checks start, side by side.
    void go();
    // Waits for them (a check that has begun cannot be stopped halfway; it
    // takes seconds).
    void wait();

    // Set in the environment, each check waits before it starts until the
    // file it names exists: tests see the server's answers meanwhile.
    static constexpr const char* holdVariable = "ORVANE_HOLD_CHECK";

private:
    void check(PendingHierarchy& pending);

    const Graph::GraphFile& file;
    const Graph::RoadGraph& graph;
    const std::vector<PendingHierarchy*> stored;
    const Verdict verdict;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> checks;
};

} // namespace Orvane
