/*
 * Supplies the subject and progress texts with which Pending explains why a metric's hierarchy
 * cannot answer yet.
 */
#include "Algorithms/Routing/PendingHierarchy.h"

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
    // The base has read the metric by now, so moving the hierarchy away is harmless.
    publish(std::move(hierarchy));
}

void PendingHierarchy::building(double share) {
    // A share of 1.0 still reads "99 %".
    waiting("being built (" + percentText(share) + ")");
}

void PendingHierarchy::checking() {
    waiting("being checked");
}
