#pragma once

#include "DataStructures/Graph/Metric.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The contraction hierarchy of one metric as a server holds it: there, on
// its way (with how far its build is), or not to be had (with the reason).
//
// One thread of the server's process changes it while request children are
// forked at any moment, so a child must see either the state before a change
// or the one after: every state lives in an object that is complete before
// an atomic pointer names it and that never changes afterwards. Children
// only read.
class PendingHierarchy {
public:
    explicit PendingHierarchy(Graph::Metric metric);
    // Ready from the start.
    explicit PendingHierarchy(Routing::ContractionHierarchy hierarchy);
    PendingHierarchy(const PendingHierarchy&) = delete;
    PendingHierarchy& operator=(const PendingHierarchy&) = delete;

    Graph::Metric metric() const { return hierarchyMetric; }

    // The hierarchy to answer on from now on.
    void publish(Routing::ContractionHierarchy hierarchy);
    // Its build has contracted `share` (0 to 1) of the nodes.
    void building(double share);
    // It will not come: `reason` ends "The contraction hierarchy for <metric>
    // is not available: ".
    void unavailable(const std::string& reason);

    // Null until published; then the same object for as long as this lives.
    const Routing::ContractionHierarchy* ready() const {
        return current.load(std::memory_order_acquire);
    }

    // Throws AlgorithmUnavailable saying why there is no hierarchy (being
    // built and how far, or not available and why) unless it is ready.
    const Routing::ContractionHierarchy& get() const;

private:
    struct Missing {
        std::string message;
        int retryAfterSeconds;
    };
    void setMissing(Missing missing);

    const Graph::Metric hierarchyMetric;
    std::atomic<const Routing::ContractionHierarchy*> current{nullptr};
    std::atomic<const Missing*> missing{nullptr};
    // Every state ever named above: a child may still be reading any of them
    // in its copy, and the parent keeps them so that each pointer stays valid.
    std::mutex changing;
    std::unique_ptr<Routing::ContractionHierarchy> held;
    std::vector<std::unique_ptr<const Missing>> states;
};
