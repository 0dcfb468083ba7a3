#pragma once

#include <ostream>
#include <sstream>

#include "Utilities/Assert.h"

namespace Geometry {

// A position on the earth in degrees. Dimension 0 is the latitude and
// dimension 1 the longitude wherever a point is addressed by dimension.
struct Point {
    Point(double latitude = 0.0, double longitude = 0.0)
        : latitude(latitude), longitude(longitude) {}

    double operator[](int dimension) const {
        assert(dimension == 0 || dimension == 1);
        return dimension == 0 ? latitude : longitude;
    }
    double& operator[](int dimension) {
        assert(dimension == 0 || dimension == 1);
        return dimension == 0 ? latitude : longitude;
    }

    double latitude;
    double longitude;
};

// Longitude first, as on a map: "(lon, lat)". Composed in a fresh stream so
// that the caller's precision and notation flags have no effect.
inline std::ostream& operator<<(std::ostream& out, const Point& point) {
    std::ostringstream text;
    text << "(" << point.longitude << ", " << point.latitude << ")";
    return out << text.str();
}

} // namespace Geometry
