/*
 * Compares nearest-neighbour answers of CoordinateTree with plain scans over many random points
 * and queries. Each point set becomes one test, which builds two trees over the same points, with
 * leaf sizes 1 and 10, and first walks their nodes to check the structure. Then it draws queries
 * around the points' bounding box and holds each answer against two references: the smallest
 * distance from a scan, and the index from ExhaustiveSearch. One generator with a fixed seed feeds
 * both points and queries, so the order of the draws decides the data.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "tests/Geometry/ExhaustiveSearch.h"

using Geometry::geoDistanceInCM;
using Geometry::Point;
using Geometry::Rectangle;
using Tree = CoordinateTree<Geometry::GeoMetirc>;

namespace {

using Random = std::mt19937_64;

// Keeps no state between calls; the generator passed in is the only thing that advances.
double uniform(Random& random, double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random);
}

// The parameter of one test: its name, a function that draws one point, and the number of points
// to draw.
struct PointSet {
    std::string name;
    std::function<Point(Random&)> point;
    int count;
};

// Point sets placed where the search is hard: across +-180 degrees, near the
// poles, duplicates, all on one line.
std::vector<PointSet> pointSets() {
    return {
        {"city", [](Random& r) { return Point(uniform(r, 48.95, 49.1), uniform(r, 8.3, 8.55)); },
         10000},
        {"country", [](Random& r) { return Point(uniform(r, 47.3, 55.0), uniform(r, 5.9, 15.0)); },
         10000},
        {"world",
         [](Random& r) {
             // Uniform on the sphere, so the polar caps beyond 85 degrees are hit too.
             return Point(std::asin(uniform(r, -1, 1)) * 180 / M_PI, uniform(r, -180, 180));
         },
         10000},
        {"polar", [](Random& r) { return Point(uniform(r, 84.0, 90.0), uniform(r, -180, 180)); },
         5000},
        {"antimeridian",
         [](Random& r) {
             // Drawn as one range across the antimeridian and then wrapped: 185 becomes -175, so
             // close neighbours get longitudes of opposite sign.
             const double longitude = uniform(r, 170, 190);
             return Point(uniform(r, -30, 30), longitude > 180 ? longitude - 360 : longitude);
         },
         5000},
        {"clustered",
         [](Random& r) {
             // Eight centres lie along a diagonal, from (-35, -70) for 0 to (35, 70) for 7, each
             // with a tight cloud around it.
             const double centre = std::uniform_int_distribution<int>(0, 7)(r);
             std::normal_distribution<double> spread(0.0, 0.002);
             return Point(10 * centre - 35 + spread(r), 20 * centre - 70 + spread(r));
         },
         5000},
        {"duplicates",
         [](Random& r) {
             // Only 40 places for 3000 points, about 75 points on each. That is more than either
             // leaf size, so leaves that cannot be split have to occur.
             const int cell = std::uniform_int_distribution<int>(0, 39)(r);
             return Point(49.0 + 0.001 * (cell % 7), 8.4 + 0.001 * (cell / 7));
         },
         3000},
        {"grid",
         [](Random& r) {
             // Lattice points: many queries are exactly as far from several.
             const int cell = std::uniform_int_distribution<int>(0, 99 * 99)(r);
             return Point(49.0 + 0.0005 * (cell % 99), 8.4 + 0.0005 * (cell / 99));
         },
         6000},
        {"one latitude", [](Random& r) { return Point(49.0, uniform(r, 8.0, 9.0)); }, 2000},
        {"one longitude", [](Random& r) { return Point(uniform(r, 48.0, 50.0), 8.4); }, 2000},
        {"single", [](Random&) { return Point(49.0, 8.4); }, 1},
    };
}

// Queries inside the points' box, in a box around it three times as large,
// anywhere on the earth (longitudes also beyond +-180), and on a lattice
// over the box (halfway between the points of the grid set).
Point randomQuery(Random& random, const Rectangle& box, int kind) {
    if (kind == 3) {
        // The 99 latitudes of the grid set span 98 gaps, so with its outermost rows drawn 196
        // steps are half gaps: even steps fall on a row, odd ones midway between two, where
        // distances tie.
        std::uniform_int_distribution<int> step(0, 196);
        return Point(box.min.latitude + (box.max.latitude - box.min.latitude) * step(random) / 196,
                     box.min.longitude +
                         (box.max.longitude - box.min.longitude) * step(random) / 196);
    }
    if (kind == 2)
        return Point(uniform(random, -90, 90), uniform(random, -200, 200));
    // Kind 0 stays inside the box. Kind 1 adds the box's own height and width on each side, which
    // makes it three times as large.
    const double margin = kind == 0 ? 0.0 : 1.0;
    // The minimum of 0.01 degrees gives flat boxes a margin too: for the set at longitude 8.4 the
    // width is 0, and kind 1 draws from about 8.39 to 8.41. Latitudes are clamped because the
    // margin can pass a pole, as 90 + 6 does for the polar set.
    const double height = std::max(box.max.latitude - box.min.latitude, 0.01);
    const double width = std::max(box.max.longitude - box.min.longitude, 0.01);
    return Point(
        std::clamp(
            uniform(random, box.min.latitude - margin * height, box.max.latitude + margin * height),
            -90.0, 90.0),
        uniform(random, box.min.longitude - margin * width, box.max.longitude + margin * width));
}

// Passes the query first and the point second, as the test does for the tree's answer, so the two
// distances can be compared exactly.
double nearestByScan(const std::vector<Point>& points, const Point& query) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Point& p : points)
        nearest = std::min(nearest, geoDistanceInCM(query, p));
    return nearest;
}

// Checks the structure: pre-order numbering, leaf ranges partitioning the
// indices in order, sides of every split, leaf sizes. Returns the number of
// nodes of the subtree and the end of its range.
int checkSubtree(const Tree& tree, const std::vector<Point>& points, int leafSize, int nodeIndex,
                 int beginIndex, int& endIndex) {
    // Failures inside this walk are recorded without stopping it, so one broken node does not hide
    // the others.
    const Tree::Node& node = tree.getNodes()[nodeIndex];
    const std::vector<int>& indices = tree.getIndices();
    if (node.isLeaf()) {
        // A leaf has to start where the one before it ended and hold at least one point; over the
        // whole walk this leaves no gap or overlap.
        EXPECT_EQ(node.beginIndex(), beginIndex);
        EXPECT_GT(node.endIndex(), node.beginIndex());
        // Handed back to the caller, where it is the start of the next range.
        endIndex = node.endIndex();
        if (node.endIndex() - node.beginIndex() > leafSize) {
            // Only identical or nearly identical points share an oversized leaf.
            const Point& first = points[indices[node.beginIndex()]];
            for (int k = node.beginIndex(); k < node.endIndex(); ++k) {
                EXPECT_LT(geoDistanceInCM(first, points[indices[k]]), 0.01);
            }
        }
        return 1;
    }
    // In pre-order the lower child follows its parent directly, and the upper child comes after
    // the whole lower subtree. If node 0 has a lower subtree of 3 nodes, its upper child is node
    // 4.
    EXPECT_EQ(Tree::lowerChild(nodeIndex), nodeIndex + 1);
    int middle = 0;
    // The end of the lower half comes back in middle and is passed on as the start of the upper
    // half.
    const int lowerSize = checkSubtree(tree, points, leafSize, nodeIndex + 1, beginIndex, middle);
    EXPECT_EQ(node.upperChild(), nodeIndex + 1 + lowerSize);
    const int upperSize = checkSubtree(tree, points, leafSize, node.upperChild(), middle, endIndex);
    const int t = node.dimension();
    // The bounds are worked out again from the points of each half. They must match the stored
    // ones exactly, with no tolerance.
    double lowerMax = -INFINITY, upperMin = INFINITY;
    for (int k = beginIndex; k < middle; ++k)
        lowerMax = std::max(lowerMax, points[indices[k]][t]);
    for (int k = middle; k < endIndex; ++k)
        upperMin = std::min(upperMin, points[indices[k]][t]);
    EXPECT_EQ(node.lowerMax, lowerMax);
    EXPECT_EQ(node.upperMin, upperMin);
    // The strict order means that points with equal coordinates in the split dimension stay on one
    // side, so identical points can never be separated.
    EXPECT_LT(node.lowerMax, node.upperMin);
    return 1 + lowerSize + upperSize;
}

class CoordinateTreePropertyTest : public testing::TestWithParam<PointSet> {};

// The nearest distance must be the scan's; the index must be the one that
// the tree's visiting order and tie rule pick.
TEST_P(CoordinateTreePropertyTest, AgreesWithABruteForceScan) {
    constexpr int kinds = 4;
    constexpr int queriesPerKind = 300;
    const std::vector<int> leafSizes = {1, 10};
    const PointSet& set = GetParam();
    // The fixed seed makes a failure repeatable.
    Random random(12345);
    std::vector<Point> points;
    for (int i = 0; i < set.count; ++i)
        points.push_back(set.point(random));

    std::vector<Tree> trees;
    for (int leafSize : leafSizes) {
        trees.emplace_back(points, leafSize);
        int endIndex = 0;
        // The walk starts at the root, node 0, with position 0. It has to reach every stored node
        // and end at the number of points.
        const int size = checkSubtree(trees.back(), points, leafSize, 0, 0, endIndex);
        EXPECT_EQ(size, static_cast<int>(trees.back().getNodes().size()));
        EXPECT_EQ(endIndex, set.count);
        // Sorted, the indices must be 0, 1, 2 and so on: no point is lost or listed twice.
        std::vector<int> sorted = trees.back().getIndices();
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < set.count; ++i)
            ASSERT_EQ(sorted[i], i);
    }

    const Rectangle box = Rectangle::BoundingBox(points);
    int checked = 0;
    int wrong = 0;
    for (int kind = 0; kind < kinds; ++kind) {
        for (int q = 0; q < queriesPerKind; ++q) {
            // Data points themselves are queried too: ties at distance 0.
            const Point query =
                q % 10 == 0 ? points[random() % points.size()] : randomQuery(random, box, kind);
            // Scanned once per query and shared by both trees.
            const double expected = nearestByScan(points, query);
            for (std::size_t t = 0; t < trees.size(); ++t, ++checked) {
                const int answer = trees[t].getNearestNeighbor(query);
                // Checked before the answer is used as an index into the points.
                ASSERT_GE(answer, 0);
                ASSERT_LT(answer, set.count);
                const double found = geoDistanceInCM(query, points[answer]);
                const int reference = ExhaustiveSearch<Tree>(trees[t], points).nearest(query);
                // The distance alone would accept any of several tied points; comparing the index
                // as well pins down which one is returned.
                if (found != expected || answer != reference) {
                    ++wrong;
                    ADD_FAILURE() << "leaf size " << leafSizes[t] << ", query " << query
                                  << " answered " << answer << " at " << found << " cm, nearest at "
                                  << expected << " cm, expected index " << reference;
                }
                // The sixth wrong answer ends the test to keep the report short; the count at the
                // end is then skipped.
                if (wrong > 5)
                    return;
            }
        }
    }
    // 4 kinds * 300 queries * 2 trees = 2400, which shows that no comparison was passed over. The
    // 2 is the number of leaf sizes and has to change with that list.
    EXPECT_EQ(checked, kinds * queriesPerKind * 2);
}

INSTANTIATE_TEST_SUITE_P(PointSets, CoordinateTreePropertyTest, testing::ValuesIn(pointSets()),
                         [](const testing::TestParamInfo<PointSet>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "one latitude" becomes one_latitude. The names must also
                             // differ from each other.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
