#pragma once

#include <cmath>

#include "DataStructures/Geometry/Point.h"

namespace Geometry {

// WGS-84 equatorial radius in centimetres.
constexpr double earthRadiusInCM = 637813700.0;

inline double degreesToRadians(double degrees) {
    return (degrees / 180.0) * 3.141592653589793;
}

// Great-circle distance by the spherical law of cosines. Identical points
// skip the trigonometry; rounding can push the cosine beyond 1 for nearby
// points and beyond -1 for antipodal ones, where acos would give NaN.
inline double geoDistanceInCM(const Point& a, const Point& b) {
    if (a.latitude == b.latitude && a.longitude == b.longitude)
        return 0.0;
    const double latitudeA = degreesToRadians(a.latitude);
    const double latitudeB = degreesToRadians(b.latitude);
    const double longitudeA = degreesToRadians(a.longitude);
    const double longitudeB = degreesToRadians(b.longitude);
    double c = std::cos(longitudeB - longitudeA) * (std::cos(latitudeA) * std::cos(latitudeB)) +
               std::sin(latitudeA) * std::sin(latitudeB);
    if (c >= 1.0)
        c = 1.0;
    else if (c <= -1.0)
        c = -1.0;
    return std::acos(c) * earthRadiusInCM;
}

} // namespace Geometry
