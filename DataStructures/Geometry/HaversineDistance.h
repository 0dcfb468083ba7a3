#pragma once

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"

#include <cmath>

namespace Geometry {

// Great-circle distance by the haversine formula. Unlike the law of cosines
// it keeps its precision for points a few metres apart, the typical segment
// of a road, whose errors would otherwise add up along a route.
inline double haversineDistanceInCm(const Point& a, const Point& b) {
    const double latitudeA = degreesToRadians(a.latitude);
    const double latitudeB = degreesToRadians(b.latitude);
    const double sinHalfLatitude = std::sin((latitudeB - latitudeA) / 2.0);
    const double sinHalfLongitude = std::sin(degreesToRadians(b.longitude - a.longitude) / 2.0);
    double h = sinHalfLatitude * sinHalfLatitude +
               std::cos(latitudeA) * std::cos(latitudeB) * sinHalfLongitude * sinHalfLongitude;
    // Rounding can carry h past 1 for antipodal points.
    if (h > 1.0)
        h = 1.0;
    return 2.0 * earthRadiusInCM * std::asin(std::sqrt(h));
}

} // namespace Geometry
