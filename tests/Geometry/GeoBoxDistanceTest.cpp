#include <algorithm>
#include <gtest/gtest.h>
#include <random>

#include "DataStructures/Geometry/GeoBoxDistance.h"
#include "DataStructures/Geometry/GeoDistance.h"

using Geometry::geoDistanceInCM;
using Geometry::geoDistanceLowerBoundInCM;
using Geometry::Point;
using Geometry::Rectangle;

namespace {

constexpr double cmPerDegree = 11131949.079327357;

TEST(GeoBoxDistanceTest, KnownCases) {
    struct Case {
        Point query;
        Rectangle box;
        double expectedInCM;
    };
    const Rectangle city(Point(49.0, 8.4), Point(49.1, 8.5));
    const std::vector<Case> cases = {
        {{49.05, 8.45}, city, 0.0},
        {{49.0, 8.4}, city, 0.0},
        // Due north and due south: the latitude difference.
        {{50.1, 8.45}, city, 1.0 * cmPerDegree},
        {{47.0, 8.5}, city, 2.0 * cmPerDegree},
        // Across +-180 degrees, on the equator: to the nearer meridian.
        {{0.0, -179.0}, Rectangle(Point(-1, 170), Point(1, 179)), 2.0 * cmPerDegree},
        {{0.0, 181.0}, Rectangle(Point(-1, 170), Point(1, 179)), 2.0 * cmPerDegree},
        // Within the box's longitudes when taken modulo 360 degrees.
        {{2.0, -185.0}, Rectangle(Point(-1, 170), Point(1, 179)), 1.0 * cmPerDegree},
        // Beyond the pole: the nearest position of the far meridian is the pole.
        {{89.0, 0.0}, Rectangle(Point(0, 179), Point(90, 180)), 1.0 * cmPerDegree},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(geoDistanceLowerBoundInCM(c.query, c.box), c.expectedInCM, 0.1)
            << c.query << " " << c.box;
    }
}

// The bound never exceeds the distance to any position of the box and is as
// large as the nearest sampled position of its boundary allows.
TEST(GeoBoxDistanceTest, IsTheDistanceToTheBox) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> latitude(-90.0, 90.0);
    std::uniform_real_distribution<double> longitude(-200.0, 200.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr int samplesPerEdge = 400;
    for (int round = 0; round < 400; ++round) {
        // Boxes from city size to a hemisphere, some touching the poles.
        const double size = std::pow(10.0, -2.0 + 4.0 * unit(random));
        const double lat0 = std::clamp(latitude(random), -90.0, 90.0 - size / 2);
        const double lat1 = std::min(90.0, lat0 + size * unit(random));
        const double lon0 = longitude(random);
        const double lon1 = lon0 + 2 * size * unit(random);
        const Rectangle box(Point(lat0, lon0), Point(lat1, lon1));
        const Point query =
            round % 2 == 0 ? Point(latitude(random), longitude(random))
                           : Point(std::clamp(lat0 + size * (unit(random) * 6 - 3), -90.0, 90.0),
                                   lon0 + size * (unit(random) * 6 - 3));

        const double bound = geoDistanceLowerBoundInCM(query, box);
        double nearest = std::numeric_limits<double>::infinity();
        for (int i = 0; i <= samplesPerEdge; ++i) {
            const double f = double(i) / samplesPerEdge;
            const double lat = lat0 + f * (lat1 - lat0);
            const double lon = lon0 + f * (lon1 - lon0);
            for (const Point& p :
                 {Point(lat, lon0), Point(lat, lon1), Point(lat0, lon), Point(lat1, lon),
                  Point(lat0 + unit(random) * (lat1 - lat0),
                        lon0 + unit(random) * (lon1 - lon0))}) {
                const double d = geoDistanceInCM(query, p);
                ASSERT_LE(bound, d) << query << " " << box << " " << p;
                nearest = std::min(nearest, d);
            }
        }
        const double offset = std::fmod(std::fmod(query.longitude - lon0, 360.0) + 360.0, 360.0);
        if (query.latitude >= lat0 && query.latitude <= lat1 && offset <= lon1 - lon0) {
            EXPECT_EQ(bound, 0.0) << query << " " << box;
        } else {
            const double spacing =
                std::max(lat1 - lat0, lon1 - lon0) / samplesPerEdge * cmPerDegree;
            EXPECT_GE(bound, nearest - spacing) << query << " " << box;
        }
    }
}

} // namespace
