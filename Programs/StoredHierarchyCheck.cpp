/*
 * Loads the hierarchies stored in a graph file on background threads, one thread for each, and
 * publishes those that load. The constructor marks them as being checked, go() starts the threads,
 * and each thread reports a verdict unless it is stopped while still held back. wait() joins the
 * threads, and the destructor calls it so that none outlives the members it uses.
 */
#include "Programs/StoredHierarchyCheck.h"

#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Orvane {

StoredHierarchyCheck::StoredHierarchyCheck(const Graph::GraphFile& file,
                                           const Graph::RoadGraph& graph,
                                           std::vector<PendingHierarchy*> stored, Verdict verdict)
    : file(file), graph(graph), stored(std::move(stored)), verdict(std::move(verdict)) {
    // Needs this->, because the parameter of the same name has been moved from.
    for (PendingHierarchy* pending : this->stored)
        pending->checking();
}

StoredHierarchyCheck::~StoredHierarchyCheck() {
    wait();
}

void StoredHierarchyCheck::go() {
    if (!checks.empty())
        return;
    for (PendingHierarchy* pending : stored)
        checks.emplace_back([this, pending] { check(*pending); });
}

void StoredHierarchyCheck::wait() {
    // Must be set before the joins: a thread still waiting for the hold file looks at this flag,
    // and without it the join could block for good.
    stopping = true;
    for (std::thread& check : checks)
        check.join();
    checks.clear();
}

void StoredHierarchyCheck::check(PendingHierarchy& pending) {
    const char* hold = std::getenv(holdVariable);
    struct stat held;
    while (hold != nullptr && *hold != '\0' && stat(hold, &held) != 0) {
        if (stopping)
            return;
        usleep(20000);
    }
    Routing::ContractionHierarchy hierarchy;
    std::string error;
    const Routing::HierarchyLoad load =
        Routing::loadContractionHierarchy(file, graph, pending.metric(), hierarchy, error);
    if (load == Routing::HierarchyLoad::Loaded) {
        pending.publish(std::move(hierarchy));
        verdict(pending, "");
        return;
    }
    // Not absent: the file's table names it.
    verdict(pending, load == Routing::HierarchyLoad::Refused
                         ? error
                         : file.path() + ": the contraction hierarchy for " +
                               Graph::metricName(pending.metric()) + " is gone from the file");
}

} // namespace Orvane
