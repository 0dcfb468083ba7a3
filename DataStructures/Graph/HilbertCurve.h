#pragma once

#include "DataStructures/Geometry/Point.h"

#include <cstdint>
#include <utility>

namespace Graph {

// Position of a point along a Hilbert curve over the whole globe, at 2^32
// cells per axis (under 1 cm at the equator). Sorting by it keeps nodes that
// are near on the map near in memory; the key does not depend on the data
// set, so the order of a graph is the same whichever file it came from.
inline std::uint64_t hilbertKey(const Geometry::Point& p) {
    constexpr double cells = 4294967295.0;
    auto cell = [](double fraction) {
        if (!(fraction > 0.0))
            return std::uint32_t{0};
        if (fraction >= 1.0)
            return std::uint32_t{0xFFFFFFFFu};
        return static_cast<std::uint32_t>(fraction * cells);
    };
    std::uint32_t x = cell((p.longitude + 180.0) / 360.0);
    std::uint32_t y = cell((p.latitude + 90.0) / 180.0);
    std::uint64_t key = 0;
    for (std::uint32_t s = 1u << 31; s > 0; s >>= 1) {
        const std::uint32_t rx = (x & s) ? 1 : 0;
        const std::uint32_t ry = (y & s) ? 1 : 0;
        key += static_cast<std::uint64_t>(s) * s * ((3 * rx) ^ ry);
        // Rotate the quadrant so that the curve stays continuous.
        if (ry == 0) {
            if (rx == 1) {
                x = ~x;
                y = ~y;
            }
            std::swap(x, y);
        }
    }
    return key;
}

} // namespace Graph
