#pragma once

#include <algorithm>
#include <cmath>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"

namespace Geometry {

// Great-circle distance by the haversine formula, which stays exact to well
// below a millimetre on the short segments of a road, where the law of
// cosines of geoDistanceInCM loses millimetres that add up along a route.
inline double haversineDistanceInCm(const Point& a, const Point& b) {
    const double latitudeA = degreesToRadians(a.latitude);
    const double latitudeB = degreesToRadians(b.latitude);
    const double sinHalfLatitude = std::sin((latitudeB - latitudeA) / 2.0);
    const double sinHalfLongitude = std::sin(degreesToRadians(b.longitude - a.longitude) / 2.0);
    const double h = sinHalfLatitude * sinHalfLatitude + std::cos(latitudeA) * std::cos(latitudeB) *
                                                             sinHalfLongitude * sinHalfLongitude;
    // Rounding can push h a little beyond 1 for antipodal points.
    return 2.0 * earthRadiusInCM * std::asin(std::min(1.0, std::sqrt(h)));
}

} // namespace Geometry
