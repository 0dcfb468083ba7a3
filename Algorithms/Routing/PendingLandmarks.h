#pragma once

#include "Algorithms/Routing/Pending.h"
#include "DataStructures/Graph/Metric.h"
#include "Routing/Landmarks/Landmarks.h"

#include <string>
#include <utility>

// The landmarks of one metric as a server holds them: there, being selected,
// or not to be had (see Pending).
class PendingLandmarks : public Pending<Routing::Landmarks> {
public:
    explicit PendingLandmarks(Graph::Metric metric) : Pending(metric, subjectFor(metric)) {
        waiting("being selected");
    }
    // Ready from the start.
    explicit PendingLandmarks(Routing::Landmarks landmarks)
        : Pending(landmarks.metric(), subjectFor(landmarks.metric())) {
        publish(std::move(landmarks));
    }

private:
    static std::string subjectFor(Graph::Metric metric) {
        return std::string("The landmarks for ") + Graph::metricName(metric) + " are";
    }
};
