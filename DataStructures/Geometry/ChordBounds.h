#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/UnitVector.h"

namespace Geometry {

// Squared chords are compared instead of distances wherever they differ by
// more than this. It covers the rounding of both the chords (below 1e-14)
// and the law of cosines that the distances come from (its cosine is off by
// a few 1e-16; acos, the scaling and the squaring turn cosines more than
// 2e-15 apart into strictly ordered distances). Closer cases, within about
// two metres, compare the distances themselves, so every decision is the one
// that the distances give.
constexpr double chordTolerance = 1e-13;

// The nearest float not above, and not below, a double.
inline float floatBelow(double value) {
    float rounded = static_cast<float>(value);
    if (static_cast<double>(rounded) > value)
        rounded = std::nextafter(rounded, -std::numeric_limits<float>::infinity());
    return rounded;
}

inline float floatAbove(double value) {
    float rounded = static_cast<float>(value);
    if (static_cast<double>(rounded) < value)
        rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
    return rounded;
}

// Box around unit vectors, widened to floats so that it still holds them.
struct VectorBox {
    float min[3];
    float max[3];
};

// The squared chord from v to the nearest vector of the box: no point inside
// is nearer.
inline double boxChordSquared(const UnitVector& v, const VectorBox& box) {
    const auto gap = [](double q, float low, float high) {
        return q - std::min(std::max(q, static_cast<double>(low)), static_cast<double>(high));
    };
    const double dx = gap(v.x, box.min[0], box.max[0]);
    const double dy = gap(v.y, box.min[1], box.max[1]);
    const double dz = gap(v.z, box.min[2], box.max[2]);
    return dx * dx + dy * dy + dz * dz;
}

// A lower bound of the squared chord from a position at cosLatitude to one
// that differs from it only in coordinate t, by at least `gap` degrees:
// along a meridian the angle is the difference of latitudes, along a
// parallel the chord shrinks with the cosine of the latitude; 2 sin(x/2) is
// at least x - x^3/24.
inline double chordLowerBound(int t, double gap, double cosLatitude) {
    const double x = degreesToRadians(gap);
    if (!(x > 0.0 && x <= 3.0))
        return 0.0;
    const double chord = (x - x * x * x / 24.0) * (t == 0 ? 1.0 : cosLatitude);
    return chord * chord * (1.0 - 1e-9);
}

} // namespace Geometry
