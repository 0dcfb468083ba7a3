#include "Algorithms/Routing/PendingHierarchy.h"

#include <cmath>
#include <string>
#include <utility>

namespace {
std::string subjectFor(Graph::Metric metric) {
    return std::string("The contraction hierarchy for ") + Graph::metricName(metric) + " is";
}
} // namespace

PendingHierarchy::PendingHierarchy(Graph::Metric metric) : Pending(metric, subjectFor(metric)) {
    building(0.0);
}

PendingHierarchy::PendingHierarchy(Routing::ContractionHierarchy hierarchy)
    : Pending(hierarchy.metric(), subjectFor(hierarchy.metric())) {
    publish(std::move(hierarchy));
}

void PendingHierarchy::building(double share) {
    // Whole per cents, rounded down: "100 %" only once it is there.
    const int percent = static_cast<int>(std::floor(share * 100.0));
    waiting("being built (" +
            std::to_string(percent < 0    ? 0
                           : percent > 99 ? 99
                                          : percent) +
            " %)");
}
