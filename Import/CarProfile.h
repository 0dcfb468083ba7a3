#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace osmium {
class TagList;
}

namespace Import {

// How a car may use a way: whether at all, in which directions relative to
// the order of its nodes, and how fast.
struct CarAccess {
    bool routable = false;
    bool forward = false;
    bool backward = false;
    double speedInKmh = 0.0;
};

// The car profile: routable highway classes, access exclusions, direction
// and speed from a way's tags.
CarAccess carAccess(const osmium::TagList& tags);

// The speed of a routable highway class without a usable maxspeed, or
// nothing for a class that is not routable.
std::optional<double> defaultSpeedInKmh(const char* highway);

// A maxspeed value as km/h: a plain positive number ("50", "7.5") or one in
// miles per hour ("30 mph"); nothing for anything else ("none", "DE:urban",
// "50;30").
std::optional<double> parseMaxspeedInKmh(const char* value);

// The time to drive `lengthInCm` at `speedInKmh`, in whole milliseconds, at
// least 1: no arc of a graph weighs nothing (see Graph::roadGraphProblem).
inline std::uint32_t travelTimeInMs(std::uint32_t lengthInCm, double speedInKmh) {
    const double time = std::round(static_cast<double>(lengthInCm) * 36.0 / speedInKmh);
    return time >= static_cast<double>(UINT32_MAX) ? UINT32_MAX
           : time < 1.0                            ? 1
                                                   : static_cast<std::uint32_t>(time);
}

} // namespace Import
