/*
 * Words the stages a metric's customization goes through; each call replaces the waiting state
 * that Pending::get reports, and publishing the data ends them all.
 */
#include "Algorithms/Routing/PendingCustomization.h"

#include <string>
#include <utility>

namespace {
std::string subjectFor(Graph::Metric metric) {
    return std::string("The customizable contraction hierarchy for ") + Graph::metricName(metric) +
           " is";
}

std::string preparing(const std::string& step) {
    return "being prepared (" + step + ")";
}
} // namespace

PendingCustomization::PendingCustomization(Graph::Metric metric)
    : Pending(metric, subjectFor(metric)) {
    // Set at once, so an early query is told "ordering the nodes, 0 %".
    ordering(0.0);
}

PendingCustomization::PendingCustomization(Routing::CCHMetric customized)
    : Pending(customized.metric(), subjectFor(customized.metric())) {
    publish(std::move(customized));
}

void PendingCustomization::ordering(double share) {
    // Successive shares of 0.421 and 0.429 both read "42 %", and setMissing drops the repeated
    // text instead of storing another state.
    waiting(preparing("ordering the nodes, " + percentText(share)));
}

void PendingCustomization::eliminating() {
    waiting(preparing("order done, completing its arcs"));
}

void PendingCustomization::after(Graph::Metric first) {
    waiting(preparing("customization waits for " + std::string(Graph::metricName(first))));
}

void PendingCustomization::customizing() {
    waiting(preparing("customizing"));
}
