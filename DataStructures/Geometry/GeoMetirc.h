#pragma once

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"

namespace Geometry {

// The metric the coordinate tree chooses its split dimension with.
class GeoMetirc {
public:
    // Length in centimetres of the rectangle's middle line along the
    // dimension: the centre meridian for 0, the centre parallel for 1.
    double spread(const Rectangle& r, int dimension) const {
        const Point centre((r.min.latitude + r.max.latitude) * 0.5,
                           (r.min.longitude + r.max.longitude) * 0.5);
        Point from = centre;
        Point to = centre;
        from[dimension] = r.min[dimension];
        to[dimension] = r.max[dimension];
        return geoDistanceInCM(from, to);
    }
};

} // namespace Geometry
