/*
 * Runs two nearest-neighbour structures over point sets chosen for ties and for awkward places on
 * the sphere, and checks them against brute force. Each set is a test parameter, and its queries
 * are derived from its own points. The vector tree has to return the complete group of nearest
 * points, while the coordinate tree has to return the one index that its visiting order selects,
 * along with a root-to-leaf path to it. Random numbers come from fixed seeds, so a failure can be
 * repeated.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/VectorTree.h"
#include "tests/Geometry/ExhaustiveSearch.h"

using Geometry::demonstrationPoints;
using Geometry::geoDistanceInCM;
using Geometry::Point;
using Tree = CoordinateTree<Geometry::GeoMetirc>;

namespace {

struct PointSet {
    std::string name;
    std::vector<Point> points;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so it has to
// stay in the namespace of PointSet.
void PrintTo(const PointSet& set, std::ostream* out) {
    *out << set.name;
}

// The area of a band on the sphere grows with the sine of the latitude, so the sine is drawn
// uniformly and turned back by asin. A draw of 0.5 gives 30 degrees; drawing the latitude itself
// would crowd points at the poles.
std::vector<Point> uniformOnTheSphere(int count) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(std::asin(unit(random)) * 180 / M_PI, 180 * unit(random));
    return points;
}

// Small sets where the chords are hardest to trust: every longitude names the
// same pole, -180 and 180 the same meridian, copies, collinear points and a
// lattice make exact ties.
std::vector<PointSet> pointSets() {
    std::vector<PointSet> sets = {{"demonstration", demonstrationPoints()}};
    PointSet poles{"poles", {}};
    // Nine longitudes with four points each. The last point of the final round lies at longitude
    // 180.5, just outside the usual range.
    for (int longitude = -180; longitude <= 180; longitude += 45) {
        poles.points.emplace_back(90.0, longitude);
        poles.points.emplace_back(-90.0, longitude);
        poles.points.emplace_back(89.999, longitude);
        poles.points.emplace_back(-89.99999, longitude + 0.5);
    }
    sets.push_back(poles);
    PointSet antimeridian{"antimeridian", {}};
    for (double latitude = -60.0; latitude <= 60.0; latitude += 15.0) {
        for (double longitude : {-180.0, -179.9999, -179.5, 179.5, 179.9999, 180.0})
            antimeridian.points.emplace_back(latitude, longitude);
    }
    sets.push_back(antimeridian);
    PointSet duplicates{"duplicates", {}};
    // Six copies of the same points give groups of six identical positions, more than a leaf of
    // size 1 or 4 is meant to hold.
    for (int copy = 0; copy < 6; ++copy) {
        for (const Point& point : demonstrationPoints())
            duplicates.points.push_back(point);
    }
    sets.push_back(duplicates);
    PointSet line{"equator", {}};
    // Steps of 0.25 degrees are exact in binary, so the points carry no rounding error of their
    // own.
    for (int i = 0; i < 60; ++i)
        line.points.emplace_back(0.0, -30.0 + 0.25 * i);
    sets.push_back(line);
    PointSet meridian{"meridian", {}};
    for (int i = 0; i < 60; ++i)
        meridian.points.emplace_back(-80.0 + 2.5 * i, 8.4);
    sets.push_back(meridian);
    PointSet grid{"grid", {}};
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j)
            grid.points.emplace_back(49.0 + 0.001 * i, 8.4 + 0.001 * j);
    }
    sets.push_back(grid);
    // About a metre apart, where squared chords are too close to decide.
    PointSet metre{"metre", {}};
    // 1e-5 degrees is about 1.1 m. The 1e-7 term shifts each column by about a centimetre, so rows
    // do not share an exact latitude.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            metre.points.emplace_back(49.0 + 1e-5 * i + 1e-7 * j, 8.4 + 1e-5 * j);
    }
    sets.push_back(metre);
    // A millimetre apart, below what the vectors' fixed point resolves.
    PointSet millimetre{"millimetre", {}};
    // 1e-8 degrees of latitude is about 1.1 mm. The longitude step is larger to make up for the
    // cosine of 33.9 degrees, about 0.83.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j)
            millimetre.points.emplace_back(-33.9 + 1e-8 * i, 151.2 + 1.3e-8 * j);
    }
    sets.push_back(millimetre);
    sets.push_back({"sphere", uniformOnTheSphere(500)});
    return sets;
}

// The data points themselves, midpoints of pairs (ties between the two, or
// four on the grid), antipodes, both poles, the antimeridian from both
// sides and beyond, and a few positions anywhere.
std::vector<Point> queriesFor(const std::vector<Point>& points) {
    std::vector<Point> queries = {{90, 0},     {-90, 0},    {90, 123}, {0, 180},   {0, -180},
                                  {45, 190.0}, {-45, -200}, {0, 0},    {49.0, 8.4}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        // A fixed scrambling picks the partner. With 8 points, point 0 is paired with 1, point 1
        // with 0 and point 2 with 7.
        const Point& b = points[(i * 7 + 1) % points.size()];
        queries.push_back(a);
        queries.emplace_back((a.latitude + b.latitude) / 2, (a.longitude + b.longitude) / 2);
        // The antipode turns the longitude by 180 degrees towards zero, which keeps it in range:
        // 8.4 becomes -171.6, and -180 becomes 0.
        queries.emplace_back(-a.latitude, a.longitude > 0 ? a.longitude - 180 : a.longitude + 180);
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 50; ++i)
        queries.emplace_back(90 * unit(random), 180 * unit(random));
    return queries;
}

double squared(double value) {
    return value * value;
}

// Checks what the visitor saw: the path from the root to the leaf that holds
// the answer.
void expectPathToAnswer(const Tree& tree, const std::vector<int>& visited, int answer) {
    const std::vector<Tree::Node>& nodes = tree.getNodes();
    // A fatal assertion leaves just this helper, which is enough to keep front() and back() from
    // being called on an empty path.
    ASSERT_FALSE(visited.empty());
    EXPECT_EQ(visited.front(), 0);
    for (std::size_t i = 0; i + 1 < visited.size(); ++i) {
        const Tree::Node& node = nodes[visited[i]];
        ASSERT_FALSE(node.isLeaf()) << "path goes on beyond leaf " << visited[i];
        // Each step has to go down to one of the two children, so a visitor that also reported
        // rejected branches would fail here.
        EXPECT_TRUE(visited[i + 1] == Tree::lowerChild(visited[i]) ||
                    visited[i + 1] == node.upperChild())
            << "node " << visited[i + 1] << " is no child of node " << visited[i];
    }
    const Tree::Node& leaf = nodes[visited.back()];
    ASSERT_TRUE(leaf.isLeaf());
    const std::vector<int>& indices = tree.getIndices();
    // A leaf covers a half-open range of the index array, not of the points, so the answer is
    // looked up among the stored indices.
    EXPECT_NE(
        std::find(indices.begin() + leaf.beginIndex(), indices.begin() + leaf.endIndex(), answer),
        indices.begin() + leaf.endIndex())
        << "answer " << answer << " is not in leaf " << visited.back();
}

class VectorTreeTest : public testing::TestWithParam<PointSet> {};

// The vector tree finds exactly the points at the least squared distance:
// the one it returns and its ties.
TEST_P(VectorTreeTest, FindsAllPointsAtTheLeastDistance) {
    const std::vector<Point>& points = GetParam().points;
    // The sizes range from one point per leaf to 12, at which the 8 demonstration points fit into
    // a single leaf.
    for (int leafSize : {1, 4, 12}) {
        SCOPED_TRACE("leaf size " + std::to_string(leafSize));
        const Geometry::VectorTree vectors(points, leafSize);
        std::vector<int> ties;
        int wrong = 0;
        for (const Point& query : queriesFor(points)) {
            double least = INFINITY;
            for (const Point& point : points)
                least = std::min(least, squared(geoDistanceInCM(query, point)));
            // Exact comparison works because the same function is called again with the same
            // arguments, so at least the nearest point itself is collected.
            std::vector<int> expected;
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (squared(geoDistanceInCM(query, points[i])) == least)
                    expected.push_back(static_cast<int>(i));
            }
            // The same vector is passed for each query, so entries left over from an earlier one
            // would show up as wrong ties.
            const int answer = vectors.nearest(query, ties);
            std::vector<int> found = ties;
            found.push_back(answer);
            // The expected indices were collected in ascending order, while the search may report
            // ties in another.
            std::sort(found.begin(), found.end());
            // Point 0 comes without its ties: it wins them all.
            if (answer == 0 && expected.front() == 0)
                expected = {0};
            if (found != expected) {
                ADD_FAILURE() << "query " << query << " found " << testing::PrintToString(found)
                              << ", expected " << testing::PrintToString(expected);
                // The sixth wrong query ends the whole test, including the remaining leaf sizes,
                // so that a broken search does not flood the log.
                if (++wrong > 5)
                    return;
            }
        }
    }
}

// The tree's answer is the index that the reference search gives, at the
// least great-circle distance, and the visitor sees the path to it.
TEST_P(VectorTreeTest, AgreesWithTheExhaustiveSearch) {
    const std::vector<Point>& points = GetParam().points;
    const std::vector<Point> queries = queriesFor(points);
    for (int leafSize : {1, 3, 10}) {
        SCOPED_TRACE("leaf size " + std::to_string(leafSize));
        const Tree tree(points, leafSize);
        int wrong = 0;
        for (const Point& query : queries) {
            std::vector<int> visited;
            const int answer =
                tree.getNearestNeighbor(query, [&visited](int node) { visited.push_back(node); });
            // The reference needs the tree itself, since among equally near points the winner
            // depends on the order in which leaves are entered and indices are stored.
            const int expected = ExhaustiveSearch<Tree>(tree, points).nearest(query);
            double nearest = INFINITY;
            for (const Point& point : points)
                nearest = std::min(nearest, geoDistanceInCM(query, point));
            // The range is asserted before the answer is used as an index into the points.
            ASSERT_GE(answer, 0);
            ASSERT_LT(answer, static_cast<int>(points.size()));
            EXPECT_EQ(tree.getNearestNeighbor(query), answer);
            // The index and the distance are checked separately: the first catches a wrong choice
            // among ties, the second an error that the reference search might share.
            if (answer != expected || geoDistanceInCM(query, points[answer]) != nearest) {
                ADD_FAILURE() << "query " << query << " answered " << answer << " at "
                              << geoDistanceInCM(query, points[answer]) << " cm, expected "
                              << expected << " at " << nearest << " cm";
                if (++wrong > 5)
                    return;
            }
            expectPathToAnswer(tree, visited, answer);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PointSets, VectorTreeTest, testing::ValuesIn(pointSets()),
                         [](const testing::TestParamInfo<PointSet>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, which binds the names given in pointSets().
                             return info.param.name;
                         });

} // namespace
