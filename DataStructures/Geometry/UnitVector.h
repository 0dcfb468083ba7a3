#pragma once

#include <cmath>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"

namespace Geometry {

// A position as a vector on the unit sphere: the squared chord between two
// of them, 2 (1 - cos angle), orders them by great-circle distance with a
// few multiplications, and a box around vectors bounds it from below.
struct UnitVector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline double chordSquared(const UnitVector& a, const UnitVector& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A position with the sines and cosines of its coordinates, so that a query
// clamped into a cell changes one coordinate without new trigonometry.
struct PointTrigonometry {
    PointTrigonometry() = default;
    explicit PointTrigonometry(const Point& point)
        : latitude(point.latitude), longitude(point.longitude),
          cosLatitude(std::cos(degreesToRadians(point.latitude))),
          sinLatitude(std::sin(degreesToRadians(point.latitude))),
          cosLongitude(std::cos(degreesToRadians(point.longitude))),
          sinLongitude(std::sin(degreesToRadians(point.longitude))) {}

    UnitVector unitVector() const {
        return {cosLatitude * cosLongitude, cosLatitude * sinLongitude, sinLatitude};
    }
    double operator[](int dimension) const { return dimension == 0 ? latitude : longitude; }

    // The same position with coordinate t set to value, whose cosine and
    // sine are given.
    PointTrigonometry movedTo(int t, double value, double cosValue, double sinValue) const {
        PointTrigonometry p = *this;
        if (t == 0) {
            p.latitude = value;
            p.cosLatitude = cosValue;
            p.sinLatitude = sinValue;
        } else {
            p.longitude = value;
            p.cosLongitude = cosValue;
            p.sinLongitude = sinValue;
        }
        return p;
    }

    double latitude = 0.0;
    double longitude = 0.0;
    double cosLatitude = 1.0;
    double sinLatitude = 0.0;
    double cosLongitude = 1.0;
    double sinLongitude = 0.0;
};

} // namespace Geometry
