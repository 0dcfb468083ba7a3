#pragma once

#include <string>

namespace Graph {

// The two arc weights every road graph carries.
enum class Metric { TravelTime, Length };

inline const char* metricName(Metric metric) {
    return metric == Metric::TravelTime ? "travel time (ms)" : "length (cm)";
}

} // namespace Graph
