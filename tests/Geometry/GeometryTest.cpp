/*
 * Pins down the geometric value types and the great-circle distance on hand-checked numbers.
 * Points and boxes are built, printed, extended and measured, with the demonstration points as
 * shared sample data. The distance cases concentrate on angles near 0 and 180 degrees, where
 * rounding can push a cosine outside the range that acos accepts. The tests share no state, so
 * their order does not matter.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <sstream>

#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"

using Geometry::demonstrationPoints;
using Geometry::geoDistanceInCM;
using Geometry::Point;
using Geometry::Rectangle;

namespace {

template <typename T> std::string text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(PointTest, DimensionsAreLatitudeThenLongitude) {
    Point p(49.0, 8.4);
    EXPECT_EQ(p[0], 49.0);
    EXPECT_EQ(p[1], 8.4);
    // Writing through the index must reach the named members, so the operator has to hand out
    // references rather than copies.
    p[0] = 1.5;
    p[1] = -2.5;
    EXPECT_EQ(p.latitude, 1.5);
    EXPECT_EQ(p.longitude, -2.5);
    EXPECT_EQ(Point().latitude, 0.0);
    EXPECT_EQ(Point().longitude, 0.0);
}

TEST(PointTest, TextFormsIgnoreTheTargetStreamsFormat) {
    // Text puts longitude first, the reverse of the constructor, and keeps six significant digits:
    // 49.013747 becomes 49.0137.
    const Point p(49.013747, 8.420266);
    EXPECT_EQ(text(p), "(8.42027, 49.0137)");
    EXPECT_EQ(text(Point(0.00001, -1234567.0)), "(-1.23457e+06, 1e-05)");

    const Rectangle box = Rectangle::BoundingBox(demonstrationPoints());
    std::ostringstream formatted;
    // The trailing 1.0 must still print as 1.00, which shows that printing a point or box leaves
    // the stream's own format in place.
    formatted << std::fixed << std::setprecision(2) << p << " " << box << " " << 1.0;
    EXPECT_EQ(formatted.str(), "(8.42027, 49.0137) [(8.40364, 49.0069) | (8.42566, 49.0154)] 1.00");
}

TEST(GeoDistanceTest, KnownDistances) {
    struct Case {
        Point a, b;
        double expectedInCM;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 1}, 11131949.08},
        {{0, 0}, {1, 0}, 11131949.08},
        {{49.013747, 8.420266}, {49.01254, 8.415863}, 34842.50},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(geoDistanceInCM(c.a, c.b), c.expectedInCM, 0.005) << c.a << c.b;
        EXPECT_EQ(geoDistanceInCM(c.a, c.b), geoDistanceInCM(c.b, c.a));
    }
}

TEST(GeoDistanceTest, IdenticalAndNearlyIdenticalPoints) {
    for (const Point& p : demonstrationPoints())
        EXPECT_EQ(geoDistanceInCM(p, p), 0.0);
    EXPECT_EQ(geoDistanceInCM({90, 0}, {90, 0}), 0.0);
    // At 41.1 degrees the cosine of these two points rounds above 1.
    EXPECT_EQ(geoDistanceInCM({41.1, 8.4}, {41.1, 8.400000001}), 0.0);
    // Near 0 the acos of the rounded cosine resolves about 10 cm.
    for (int k = 0; k < 2000; ++k) {
        // Sweeps latitudes 40.00 to 59.99, because whether the cosine rounds above 1 depends on
        // the latitude.
        const Point a(40.0 + k * 0.01, 8.4);
        const Point b(a.latitude, 8.400000001);
        const double d = geoDistanceInCM(a, b);
        EXPECT_FALSE(std::isnan(d)) << a;
        EXPECT_LT(d, 20.0) << a;
    }
}

// Rounding also pushes the cosine of antipodal points below -1; the distance
// is then half the circumference, not NaN.
TEST(GeoDistanceTest, AntipodalPoints) {
    const double halfCircumference = 3.141592653589793 * Geometry::earthRadiusInCM;
    EXPECT_DOUBLE_EQ(geoDistanceInCM({13.847, -14.631}, {-13.847, 165.369}), halfCircumference);
    EXPECT_DOUBLE_EQ(geoDistanceInCM({0, 0}, {0, 180}), halfCircumference);
}

TEST(RectangleTest, BoundingBox) {
    // No points give a box collapsed at the origin, not one with infinite or inverted corners.
    EXPECT_EQ(Rectangle::BoundingBox({}), Rectangle(Point(0, 0), Point(0, 0)));
    EXPECT_EQ(Rectangle::BoundingBox({{3, -4}}), Rectangle(Point(3, -4), Point(3, -4)));

    const Rectangle box = Rectangle::BoundingBox(demonstrationPoints());
    EXPECT_EQ(box, Rectangle(Point(49.006878, 8.403641), Point(49.015442, 8.425663)));
    const Geometry::GeoMetirc metric;
    // The latitudes span 0.008564 degrees, and 0.008564 * 11131949.08 cm is 95334.01 cm. The
    // longitude spread also shrinks with the cosine of the latitude, about 0.656 here.
    EXPECT_NEAR(metric.spread(box, 0), 95334.01, 0.005);
    EXPECT_NEAR(metric.spread(box, 1), 160795.38, 0.005);
    const Rectangle flat(Point(49.0, 8.4));
    EXPECT_EQ(metric.spread(flat, 0), 0.0);
    EXPECT_EQ(metric.spread(flat, 1), 0.0);
}

TEST(RectangleTest, ExtendAndPositivity) {
    Rectangle r(Point(1, 1));
    r.extend({-2, 5});
    EXPECT_EQ(r, Rectangle(Point(-2, 1), Point(1, 5)));
    r.extend({0, 0});
    EXPECT_EQ(r, Rectangle(Point(-2, 0), Point(1, 5)));

    // One inverted dimension still passes; the check fails when both are inverted.
    EXPECT_TRUE(Rectangle(Point(0, 0), Point(1, -1)).isPositive());
    EXPECT_TRUE(Rectangle(Point(0, 0), Point(-1, 1)).isPositive());
    EXPECT_FALSE(Rectangle(Point(0, 0), Point(-1, -1)).isPositive());
}

TEST(RectangleDeathTest, NaNFailsThePositivityCheck) {
    // Both coordinates are NaN because one non-negative extent would be enough to pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH(Rectangle::BoundingBox({{nan, nan}, {1, 1}}), "isPositive\\(\\)");
}

} // namespace
