#pragma once

#include <algorithm>
#include <ostream>
#include <sstream>
#include <vector>

#include "DataStructures/Geometry/Point.h"
#include "Utilities/Assert.h"

namespace Geometry {

// An axis-aligned latitude/longitude box; min holds the smallest latitude and
// longitude, max the largest.
struct Rectangle {
    Rectangle() = default;
    explicit Rectangle(const Point& point) : min(point), max(point) {}
    Rectangle(const Point& min, const Point& max) : min(min), max(max) {}

    static Rectangle BoundingBox(const std::vector<Point>& points) {
        if (points.empty())
            return Rectangle();
        Rectangle r(points.front());
        for (const Point& point : points)
            r.extend(point);
        assert(r.isPositive());
        return r;
    }

    // False only when max lies below min in both coordinates; with finite
    // coordinates extend() can never get there, so this catches NaN input.
    bool isPositive() const {
        return max.latitude >= min.latitude || max.longitude >= min.longitude;
    }

    void extend(const Point& point) {
        min.latitude = std::min(min.latitude, point.latitude);
        min.longitude = std::min(min.longitude, point.longitude);
        max.latitude = std::max(max.latitude, point.latitude);
        max.longitude = std::max(max.longitude, point.longitude);
        assert(isPositive());
    }

    Point min;
    Point max;
};

inline bool operator==(const Rectangle& a, const Rectangle& b) {
    return a.min.latitude == b.min.latitude && a.min.longitude == b.min.longitude &&
           a.max.latitude == b.max.latitude && a.max.longitude == b.max.longitude;
}

inline bool operator!=(const Rectangle& a, const Rectangle& b) {
    return !(a == b);
}

// "[min | max]", composed in a fresh stream like the text of a Point.
inline std::ostream& operator<<(std::ostream& out, const Rectangle& rectangle) {
    std::ostringstream text;
    text << "[" << rectangle.min << " | " << rectangle.max << "]";
    return out << text.str();
}

} // namespace Geometry
