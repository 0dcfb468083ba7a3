/*
 * Compares the haversine distance with arcs whose length follows from the radius, then with the
 * law of cosines over a long distance, and finally on a segment of about a centimetre. Tolerances
 * are in centimetres.
 */
#include "DataStructures/Geometry/HaversineDistance.h"
#include "DataStructures/Geometry/GeoDistance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(HaversineDistance, MatchesArcsOfKnownLengthAndTheLawOfCosinesFarApart) {
    const double oneDegree = Geometry::earthRadiusInCM * 3.141592653589793 / 180.0;
    struct Case {
        Geometry::Point a, b;
        double expectedInCm;
        double toleranceInCm;
    };
    // The second pair is 1 degree apart across the antimeridian, not 359; the third runs over the
    // pole, 0.5 + 0.5 degrees. Identical points must give exactly 0.
    const Case cases[] = {
        {{0.0, 0.0}, {1.0, 0.0}, oneDegree, 1e-3},
        {{0.0, 179.5}, {0.0, -179.5}, oneDegree, 1e-3},
        {{89.5, 0.0}, {89.5, 180.0}, oneDegree, 1e-3},
        // asin near 1 keeps only half the digits: decimetres between antipodes.
        {{10.0, 20.0}, {-10.0, -160.0}, 180.0 * oneDegree, 50.0},
        {{43.7, 7.4}, {43.7, 7.4}, 0.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Geometry::haversineDistanceInCm(c.a, c.b), c.expectedInCm, c.toleranceInCm)
            << c.a << " " << c.b;
    const Geometry::Point karlsruhe(49.0069, 8.4037), monaco(43.7384, 7.4246);
    EXPECT_NEAR(Geometry::haversineDistanceInCm(karlsruhe, monaco),
                Geometry::geoDistanceInCM(karlsruhe, monaco), 0.1);
}

// A segment of a road: the law of cosines loses its digits here.
TEST(HaversineDistance, KeepsMillimetresOnShortSegments) {
    const Geometry::Point a(43.73, 7.42);
    // 1e-7 degrees is about 1.1 cm. The cosine of so small an angle rounds to 1 in a double.
    const Geometry::Point b(43.73 + 1e-7, 7.42);
    EXPECT_NEAR(Geometry::haversineDistanceInCm(a, b),
                1e-7 * Geometry::earthRadiusInCM * 3.141592653589793 / 180.0, 1e-6);
}

} // namespace
