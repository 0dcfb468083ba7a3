#pragma once

#include <algorithm>
#include <cmath>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"

namespace Geometry {

namespace Detail {

// Largest cosine of the central angle between the query and a point of the
// meridian at `longitude` with latitude in [minLatitude, maxLatitude]
// (radians for the latitudes). Along the meridian the cosine is
// a cos(lat) + b sin(lat), which peaks at atan2(b, a), so the maximum over
// the segment is at that peak or at an end.
inline double maxCosineToMeridian(double queryLatitude, double queryLongitude, double longitude,
                                  double minLatitude, double maxLatitude) {
    const double a =
        std::cos(degreesToRadians(queryLongitude - longitude)) * std::cos(queryLatitude);
    const double b = std::sin(queryLatitude);
    const auto cosine = [a, b](double latitude) {
        return a * std::cos(latitude) + b * std::sin(latitude);
    };
    double best = std::max(cosine(minLatitude), cosine(maxLatitude));
    const double peak = std::atan2(b, a);
    if (peak > minLatitude && peak < maxLatitude)
        best = std::max(best, cosine(peak));
    return best;
}

} // namespace Detail

// A lower bound of the great-circle distance in centimetres from the query to
// any position of the latitude/longitude box; longitudes are circular, so a
// box may lie across +-180 degrees from the query. It is the exact distance
// to the box, lessened by a margin of a few roundings of the cosine, so that
// it never exceeds what geoDistanceInCM computes for a point of the box.
// Latitudes beyond +-90 degrees have no such geometry; they get the bound 0.
inline double geoDistanceLowerBoundInCM(const Point& query, const Rectangle& box) {
    constexpr double cosineMargin = 4e-15;
    if (std::fabs(query.latitude) > 90.0 || box.min.latitude < -90.0 || box.max.latitude > 90.0) {
        return 0.0;
    }
    const double queryLatitude = degreesToRadians(query.latitude);
    const double minLatitude = degreesToRadians(box.min.latitude);
    const double maxLatitude = degreesToRadians(box.max.latitude);

    const double width = box.max.longitude - box.min.longitude;
    double offset = std::fmod(query.longitude - box.min.longitude, 360.0);
    if (offset < 0.0)
        offset += 360.0;

    double cosine;
    if (width >= 360.0 || offset <= width) {
        // Within the box's longitudes the nearest position lies on the
        // query's meridian, at the latitude clamped into the box.
        const double latitude = std::clamp(queryLatitude, minLatitude, maxLatitude);
        cosine = std::cos(latitude - queryLatitude);
    } else {
        // Otherwise, at every latitude the nearer of the two bounding
        // meridians is nearest, so the nearest position lies on one of them.
        cosine = std::max(Detail::maxCosineToMeridian(queryLatitude, query.longitude,
                                                      box.min.longitude, minLatitude, maxLatitude),
                          Detail::maxCosineToMeridian(queryLatitude, query.longitude,
                                                      box.max.longitude, minLatitude, maxLatitude));
    }
    cosine = std::clamp(cosine + cosineMargin, -1.0, 1.0);
    return std::acos(cosine) * earthRadiusInCM;
}

} // namespace Geometry
