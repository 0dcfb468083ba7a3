#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"

using Geometry::demonstrationPoints;
using Geometry::Point;
using Tree = CoordinateTree<Geometry::GeoMetirc>;

namespace {

struct ExpectedNode {
    int lowerChild, upperChild, third, endIndex;
    double lowerMax, upperMin;
};

void expectNodes(const Tree& tree, const std::vector<ExpectedNode>& expected) {
    const std::vector<Tree::Node>& nodes = tree.getNodes();
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        const bool leaf = nodes[i].isLeaf();
        EXPECT_EQ(leaf ? -1 : Tree::lowerChild(static_cast<int>(i)), expected[i].lowerChild);
        EXPECT_EQ(leaf ? -1 : nodes[i].upperChild(), expected[i].upperChild);
        EXPECT_EQ(nodes[i].dimensionOrBegin, expected[i].third);
        EXPECT_EQ(leaf ? nodes[i].endIndex() : 0, expected[i].endIndex);
        EXPECT_EQ(nodes[i].lowerMax, expected[i].lowerMax);
        EXPECT_EQ(nodes[i].upperMin, expected[i].upperMin);
    }
}

std::vector<int> visitsOf(const Tree& tree, const Point& query, int* answer) {
    std::vector<int> visited;
    *answer = tree.getNearestNeighbor(query, [&visited](int node) { visited.push_back(node); });
    return visited;
}

TEST(CoordinateTreeTest, DemonstrationPointsWithLeafSizeTwo) {
    const std::vector<Point> points = demonstrationPoints();
    const Tree tree(points, 2);
    expectNodes(tree, {
                          {1, 6, 1, 0, 8.412496, 8.415863},
                          {2, 5, 0, 0, 49.009774, 49.013932},
                          {3, 4, 1, 0, 8.403902, 8.412496},
                          {-1, -1, 0, 2, 0, 0},
                          {-1, -1, 2, 3, 0, 0},
                          {-1, -1, 3, 4, 0, 0},
                          {7, 10, 1, 0, 8.420266, 8.425663},
                          {8, 9, 1, 0, 8.416898, 8.420266},
                          {-1, -1, 4, 6, 0, 0},
                          {-1, -1, 6, 7, 0, 0},
                          {-1, -1, 7, 8, 0, 0},
                      });
    EXPECT_EQ(tree.getIndices(), (std::vector<int>{4, 5, 7, 3, 2, 1, 0, 6}));

    int answer = -1;
    EXPECT_EQ(visitsOf(tree, {49.01, 8.41}, &answer), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(tree.getNearestNeighbor({49.01, 8.41}), 7);
}

TEST(CoordinateTreeTest, DemonstrationPointsWithLeafSizeTen) {
    const std::vector<Point> points = demonstrationPoints();
    const Tree tree(points, 10);
    expectNodes(tree, {{-1, -1, 0, 8, 0, 0}});
    EXPECT_EQ(tree.getIndices(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tree.getNearestNeighbor(points[i]), i);
    // Near points 0 and 5, far away, and across the whole earth.
    EXPECT_EQ(tree.getNearestNeighbor({49.0137, 8.4203}), 0);
    EXPECT_EQ(tree.getNearestNeighbor({49.0092, 8.4039}), 5);
    EXPECT_EQ(tree.getNearestNeighbor({60.0, 30.0}), 6);
    EXPECT_EQ(tree.getNearestNeighbor({-49.0, -171.6}), 6);
}

TEST(CoordinateTreeTest, LeafSizeBoundary) {
    const std::vector<Point> points = {{0, 0}, {0, 1}, {0, 2}};
    EXPECT_EQ(Tree(points, 3).getNodes().size(), 1u);
    // All on one latitude: the latitude spread is 0, so the split is along
    // the longitude, at 1: (0, 0) below, (0, 1) and (0, 2) above.
    expectNodes(Tree(points, 2), {{1, 2, 1, 0, 0, 1}, {-1, -1, 0, 1, 0, 0}, {-1, -1, 1, 3, 0, 0}});
    // All on one longitude: along the latitude.
    const std::vector<Point> meridian = {{0, 5}, {2, 5}, {1, 5}};
    const Tree alongLatitude(meridian, 1);
    EXPECT_EQ(alongLatitude.getNodes()[0].dimension(), 0);
    EXPECT_EQ(alongLatitude.getIndices(), (std::vector<int>{0, 2, 1}));
}

TEST(CoordinateTreeTest, EqualSpreadsSplitAlongTheLongitude) {
    // Both extents round to 0 cm, yet the points differ in both coordinates.
    const std::vector<Point> points = {{49.0, 8.4}, {49.0 + 1e-13, 8.4 + 1e-13}};
    const Tree tree(points, 1);
    ASSERT_EQ(tree.getNodes().size(), 3u);
    EXPECT_EQ(tree.getNodes()[0].dimension(), 1);
}

TEST(CoordinateTreeTest, IdenticalPoints) {
    const std::vector<Point> points(25, Point(49.0, 8.4));
    const Tree tree(points, 10);
    expectNodes(tree, {{-1, -1, 0, 25, 0, 0}});
    // Point 0 wins every tie.
    EXPECT_EQ(tree.getNearestNeighbor({49.0, 8.4}), 0);
    EXPECT_EQ(tree.getNearestNeighbor({-10.0, 100.0}), 0);

    // Among later identical points the first one reached wins: the build
    // leaves point 2 before point 1 in their shared leaf.
    const std::vector<Point> twins = {{0, 0}, {5, 5}, {5, 5}, {0, 9}};
    const Tree twinTree(twins, 1);
    EXPECT_EQ(twinTree.getIndices(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(twinTree.getNearestNeighbor({5, 5}), 2);
}

TEST(CoordinateTreeTest, SinglePoint) {
    const std::vector<Point> points = {{49.0, 8.4}};
    const Tree tree(points, 10);
    expectNodes(tree, {{-1, -1, 0, 1, 0, 0}});
    for (const Point& query : {Point(49.0, 8.4), Point(-90, 180), Point(1000, 1000)}) {
        EXPECT_EQ(tree.getNearestNeighbor(query), 0);
    }
}

// A query antipodal to point 0 once made every comparison with its NaN
// distance false, so point 0, the farthest point of all, was the answer.
TEST(CoordinateTreeTest, QueryAntipodalToTheFirstPoint) {
    const std::vector<Point> points = {{13.847, -14.631}, {-13.8, 165.3}, {10.0, 10.0}};
    const Tree tree(points, 1);
    EXPECT_EQ(tree.getNearestNeighbor({-13.847, 165.369}), 1);
}

TEST(CoordinateTreeTest, MidpointOnTheSmallerCoordinateMakesALeaf) {
    // Two neighbouring doubles whose midpoint rounds to the smaller one, so
    // that no point lies below the split value.
    double lower = 8.4;
    while ((lower + std::nextafter(lower, 10.0)) * 0.5 != lower)
        lower = std::nextafter(lower, 10.0);
    const std::vector<Point> points = {{49.0, std::nextafter(lower, 10.0)}, {49.0, lower}};
    const Tree tree(points, 1);
    expectNodes(tree, {{-1, -1, 0, 2, 0, 0}});
    EXPECT_EQ(tree.getIndices(), (std::vector<int>{0, 1}));
}

TEST(CoordinateTreeTest, BoundingBoxError) {
    const std::vector<Point> points = demonstrationPoints();
    const Tree tree(points, 10);
    // Points 4 and 6 hold all four extremes.
    EXPECT_TRUE(tree.isBoundingBox(0, 8, tree.getBoundingBox()));
    EXPECT_TRUE(tree.isBoundingBox(4, 7, tree.getBoundingBox()));
    EXPECT_FALSE(tree.isBoundingBox(5, 8, tree.getBoundingBox()));
    EXPECT_TRUE(tree.isNode(0));
    EXPECT_FALSE(tree.isNode(1));
    EXPECT_FALSE(tree.isNode(-1));

    testing::internal::CaptureStdout();
    const std::string message = tree.boundingBoxError(0, 8, tree.getBoundingBox());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "Bounding box [(8.40364, 49.0069) | (8.42566, 49.0154)] does not match "
                       "the coordinates from index 0 to index 8!");
    EXPECT_EQ(printed.rfind("Stack trace at ", 0), 0u) << printed;
}

// The coloured report goes to standard output; the death tests see it on
// standard error by pointing the one at the other.
TEST(CoordinateTreeDeathTest, RejectsBrokenInput) {
    const std::vector<Point> none;
    EXPECT_DEATH(Tree(none, 10), "!coordinates.empty\\(\\)");
    const std::vector<Point> points = demonstrationPoints();
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Tree(points, 0);
        },
        "ASSERTION FAILED: Leaf size 0 is below 1!");
    std::vector<Point> withNaN = demonstrationPoints();
    withNaN[5].longitude = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Tree(withNaN, 10);
        },
        "ASSERTION FAILED: Coordinate 5 = \\(nan, 49.0092\\) is not a finite position!");
}

} // namespace
