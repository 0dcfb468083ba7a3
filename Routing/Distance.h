#pragma once

#include <cstdint>
#include <limits>

namespace Routing {

// A distance in the unit of the metric searched (cm or ms). 32 bits hold
// 42,000 km or 49 days, and keep labels and queue entries small.
using Distance = std::uint32_t;

// The distance of a node not reached.
constexpr Distance infiniteDistance = std::numeric_limits<Distance>::max();

} // namespace Routing
