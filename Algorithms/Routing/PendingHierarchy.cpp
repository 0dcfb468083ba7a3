#include "Algorithms/Routing/PendingHierarchy.h"

#include "Algorithms/AlgorithmUnavailable.h"
#include "Utilities/Assert.h"

#include <cmath>
#include <utility>

namespace {
// What a client waits before asking again while a hierarchy is built.
constexpr int retryWhileBuildingSeconds = 5;
} // namespace

PendingHierarchy::PendingHierarchy(Graph::Metric metric) : hierarchyMetric(metric) {
    building(0.0);
}

PendingHierarchy::PendingHierarchy(Routing::ContractionHierarchy hierarchy)
    : hierarchyMetric(hierarchy.metric()) {
    publish(std::move(hierarchy));
}

void PendingHierarchy::publish(Routing::ContractionHierarchy hierarchy) {
    ORVANE_ASSERT(hierarchy.metric() == hierarchyMetric,
                  "a hierarchy for " << Graph::metricName(hierarchy.metric())
                                     << " is published as the one for "
                                     << Graph::metricName(hierarchyMetric));
    const std::lock_guard<std::mutex> lock(changing);
    ORVANE_ASSERT(!held, "the hierarchy for " << Graph::metricName(hierarchyMetric)
                                              << " is published twice");
    held = std::make_unique<Routing::ContractionHierarchy>(std::move(hierarchy));
    current.store(held.get(), std::memory_order_release);
}

void PendingHierarchy::building(double share) {
    // Whole per cents, rounded down: "100 %" only once it is there.
    const int percent = static_cast<int>(std::floor(share * 100.0));
    setMissing({std::string("The contraction hierarchy for ") + Graph::metricName(hierarchyMetric) +
                    " is being built (" +
                    std::to_string(percent < 0    ? 0
                                   : percent > 99 ? 99
                                                  : percent) +
                    " %); try again in a moment.",
                retryWhileBuildingSeconds});
}

void PendingHierarchy::unavailable(const std::string& reason) {
    setMissing({std::string("The contraction hierarchy for ") + Graph::metricName(hierarchyMetric) +
                    " is not available: " + reason,
                0});
}

void PendingHierarchy::setMissing(Missing state) {
    const std::lock_guard<std::mutex> lock(changing);
    const Missing* previous = missing.load(std::memory_order_relaxed);
    if (previous != nullptr && previous->message == state.message)
        return;
    states.push_back(std::make_unique<const Missing>(std::move(state)));
    missing.store(states.back().get(), std::memory_order_release);
}

const Routing::ContractionHierarchy& PendingHierarchy::get() const {
    if (const Routing::ContractionHierarchy* hierarchy = ready())
        return *hierarchy;
    const Missing* state = missing.load(std::memory_order_acquire);
    throw AlgorithmUnavailable(state->message, state->retryAfterSeconds);
}
