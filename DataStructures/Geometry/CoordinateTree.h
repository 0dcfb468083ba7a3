#pragma once

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/NodeId.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "DataStructures/Geometry/VectorTree.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/StackTrace.h"

// A 2-d tree over latitude and longitude that snaps a position to the nearest
// data point. It borrows the points and orders only a permutation of their
// indices; every node owns a contiguous range of that permutation. A range is
// divided at the midpoint of its bounding box along the dimension that METRIC
// finds the longer (ties: longitude); choosing that dimension is all the
// metric does. The tree defines which point wins among several at the least
// distance: the first one its search order reaches. Queries run in a
// VectorTree over the points' unit vectors, which finds all the points at
// the least distance; only where there are several is this tree's order
// walked, along their paths alone.
//
// A query writes the search state kept in the tree, so one tree serves one
// query at a time.
template <typename METRIC> class CoordinateTree {
public:
    // 24 bytes: an inner node's lower child is the next node, and only a
    // leaf has an end.
    struct Node {
        // The upper child of an inner node; -1 - its end in indices for a leaf.
        int upperChildOrEnd = 0;
        // Split dimension of an inner node, first position in indices of a leaf.
        int dimensionOrBegin = 0;
        double lowerMax = 0.0;
        double upperMin = 0.0;

        bool isLeaf() const { return upperChildOrEnd < 0; }
        int upperChild() const { return upperChildOrEnd; }
        int dimension() const { return dimensionOrBegin; }
        int beginIndex() const { return dimensionOrBegin; }
        int endIndex() const { return -1 - upperChildOrEnd; }
    };

    static_assert(sizeof(Node) == 24, "the index's memory counts on 24-byte nodes");

    // Pre-order: an inner node's lower child follows it.
    static int lowerChild(int node) { return node + 1; }

    CoordinateTree(const std::vector<Geometry::Point>& coordinates, int leafSize)
        : coordinates(coordinates), coordinateCount(static_cast<int>(coordinates.size())),
          leafSize(leafSize), indices(coordinates.size()) {
        std::iota(indices.begin(), indices.end(), 0);
        assert(!coordinates.empty());
        ORVANE_ASSERT(leafSize >= 1, "Leaf size " << leafSize << " is below 1!");
        for (int i = 0; i < coordinateCount; ++i) {
            const Geometry::Point& point = coordinates[i];
            ORVANE_ASSERT(std::isfinite(point.latitude) && std::isfinite(point.longitude),
                          "Coordinate " << i << " = " << point << " is not a finite position!");
        }
        // The tree over the unit vectors needs nothing of this one: the two
        // are built side by side.
        const auto buildVectorTree = [&] { vectorTree = Geometry::VectorTree(coordinates); };
        std::thread vectorBuild;
        if (coordinateCount >= parallelRange)
            vectorBuild = std::thread(buildVectorTree);
        // The build reads the points in the order of `indices` from a copy
        // that it reorders alike, so that every pass runs through memory.
        orderedPoints = coordinates;
        makeBoundingBox(0, coordinateCount, boundingBox);
        nodes.push_back(Node());
        const int parallelLevels = Parallel::sideBySideLevels();
        divideTree(nodes, 0, 0, coordinateCount, boundingBox, parallelLevels);
        nodes.shrink_to_fit();
        orderedPoints = std::vector<Geometry::Point>();
        if (vectorBuild.joinable())
            vectorBuild.join();
        else
            buildVectorTree();
    }

    // A data point nearest to the query and its great-circle distance, as
    // the search measured it (within 0.6 cm); among points at equal distance
    // the first one reached wins, point 0 against all others.
    struct Nearest {
        NodeId node = 0;
        double distanceInCm = 0.0;
    };

    Nearest nearest(const Geometry::Point& q) const {
        Nearest answer;
        const int node = vectorTree.nearest(q, ties, &answer.distanceInCm);
        if (!ties.empty()) {
            ties.push_back(node);
            answer.node = static_cast<NodeId>(firstReached(q, ties));
        } else {
            answer.node = static_cast<NodeId>(node);
        }
        return answer;
    }

    // The index of the nearest point alone.
    int getNearestNeighbor(const Geometry::Point& q) const {
        return static_cast<int>(nearest(q).node);
    }

    // The same answer, telling `visit` the nodes from the root to the leaf
    // that holds it.
    template <typename VISITOR>
    int getNearestNeighbor(const Geometry::Point& q, VISITOR&& visit) const {
        const int nearest = getNearestNeighbor(q);
        int node = 0;
        visit(node);
        while (!nodes[node].isLeaf()) {
            node = childHolding(node, coordinates[nearest]);
            visit(node);
        }
        return nearest;
    }

    // Moves the index's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(indices);
        PageSharing::shareWithChildren(nodes);
        vectorTree.shareWithChildren();
    }

    bool isNode(int nodeIndex) const {
        return nodeIndex >= 0 && nodeIndex < static_cast<int>(nodes.size());
    }

    bool isBoundingBox(int beginIndex, int endIndex, const Geometry::Rectangle& r) const {
        Geometry::Rectangle actual;
        makeBoundingBox(beginIndex, endIndex, actual);
        return actual == r;
    }

    // The message of a failed bounding-box check; prints the stack trace that
    // shows how the build got there.
    std::string boundingBoxError(int beginIndex, int endIndex, const Geometry::Rectangle& r) const {
        printStackTrace(std::cout, 63);
        std::ostringstream message;
        message << "Bounding box " << r << " does not match the coordinates from index "
                << beginIndex << " to index " << endIndex << "!";
        return message.str();
    }

    const std::vector<Node>& getNodes() const { return nodes; }
    const std::vector<int>& getIndices() const { return indices; }
    const Geometry::Rectangle& getBoundingBox() const { return boundingBox; }

private:
    const Geometry::Point& point(int position) const { return coordinates[indices[position]]; }

    static double squared(double value) { return value * value; }

    // Whether a point at `position` is in the lower child's range of an
    // inner node: its points are at most lowerMax, the upper child's above.
    static bool inLowerChild(const Node& inner, const Geometry::Point& position) {
        return position[inner.dimension()] <= inner.lowerMax;
    }

    // The child of inner node `node` whose range holds a point at `position`.
    int childHolding(int node, const Geometry::Point& position) const {
        return inLowerChild(nodes[node], position) ? lowerChild(node) : nodes[node].upperChild();
    }

    // Which of the candidates, all at the same distance from q, the search
    // reaches first. It enters a node's children in an order that depends
    // only on q and their cells, the lower first when q is strictly farther
    // from the upper cell, each cell's nearest position found by clamping;
    // so the first candidate reached is in the first child that holds one,
    // down to a leaf, where the order of indices decides.
    int firstReached(const Geometry::Point& q, std::vector<int>& candidates) const {
        if (std::find(candidates.begin(), candidates.end(), 0) != candidates.end())
            return 0;
        Geometry::Point p(
            std::clamp(q.latitude, boundingBox.min.latitude, boundingBox.max.latitude),
            std::clamp(q.longitude, boundingBox.min.longitude, boundingBox.max.longitude));
        int node = 0;
        auto alive = candidates.end();
        while (!nodes[node].isLeaf()) {
            const Node& inner = nodes[node];
            const int t = inner.dimension();
            Geometry::Point a = p;
            a[t] = std::min(p[t], inner.lowerMax);
            Geometry::Point b = p;
            b[t] = std::max(inner.upperMin, p[t]);
            const bool lowerFirst =
                squared(Geometry::geoDistanceInCM(q, b)) > squared(Geometry::geoDistanceInCM(q, a));
            const auto inLower = [&](int index) { return inLowerChild(inner, coordinates[index]); };
            const auto lowerEnd = std::partition(candidates.begin(), alive, inLower);
            const bool firstHolds = lowerFirst ? lowerEnd != candidates.begin() : lowerEnd != alive;
            const bool takeLower = lowerFirst == firstHolds;
            if (takeLower) {
                alive = lowerEnd;
                node = lowerChild(node);
                p = a;
            } else {
                std::rotate(candidates.begin(), lowerEnd, alive);
                alive = candidates.begin() + (alive - lowerEnd);
                node = inner.upperChild();
                p = b;
            }
        }
        const Node& leaf = nodes[node];
        for (int k = leaf.beginIndex(); k < leaf.endIndex(); ++k) {
            if (std::find(candidates.begin(), alive, indices[k]) != alive)
                return indices[k];
        }
        ORVANE_ASSERT(false, "No candidate is in leaf " << node << "!");
        return candidates.front();
    }

    // The same point, from the reordered copy while the tree is built.
    const Geometry::Point& orderedPoint(int position) const {
        return orderedPoints.empty() ? point(position) : orderedPoints[position];
    }

    static int newNode(std::vector<Node>& subtree) {
        subtree.push_back(Node());
        return static_cast<int>(subtree.size()) - 1;
    }

    void makeBoundingBox(int beginIndex, int endIndex, Geometry::Rectangle& result) const {
        assert(endIndex > beginIndex);
        result = Geometry::Rectangle(orderedPoint(beginIndex));
        for (int k = beginIndex + 1; k < endIndex; ++k)
            result.extend(orderedPoint(k));
    }

    static void makeLeaf(std::vector<Node>& subtree, int nodeIndex, int beginIndex, int endIndex) {
        Node& node = subtree[nodeIndex];
        node.upperChildOrEnd = -1 - endIndex;
        node.dimensionOrBegin = beginIndex;
    }

    // Divides the range of node `nodeIndex` of `subtree`, whose nodes are
    // numbered from its first one. For `parallelLevels` more levels the
    // upper child's subtree is built on a thread of its own, into a vector
    // of its own that is appended once done: its points are a range of
    // their own, and pre-order puts its nodes after the lower child's.
    void divideTree(std::vector<Node>& subtree, int nodeIndex, int beginIndex, int endIndex,
                    const Geometry::Rectangle& boundingBox, int parallelLevels) {
        ORVANE_ASSERT(nodeIndex >= 0 && nodeIndex < static_cast<int>(subtree.size()),
                      "Index = " << nodeIndex << " is not a node!");

        // The box is checked against the points where a leaf is made, and
        // for an inner node by the partition, which meets every point once.
        if (endIndex - beginIndex <= leafSize ||
            (boundingBox.min.latitude == boundingBox.max.latitude &&
             boundingBox.min.longitude == boundingBox.max.longitude)) {
            ORVANE_ASSERT(isBoundingBox(beginIndex, endIndex, boundingBox),
                          boundingBoxError(beginIndex, endIndex, boundingBox));
            makeLeaf(subtree, nodeIndex, beginIndex, endIndex);
            return;
        }

        const int dimension =
            metric.spread(boundingBox, 0) <= metric.spread(boundingBox, 1) ? 1 : 0;
        const double split = (boundingBox.min[dimension] + boundingBox.max[dimension]) * 0.5;
        // Points this close together leave one side of the midpoint empty;
        // they are kept in one leaf rather than divided further.
        if (!(split > boundingBox.min[dimension] && split <= boundingBox.max[dimension])) {
            ORVANE_ASSERT(isBoundingBox(beginIndex, endIndex, boundingBox),
                          boundingBoxError(beginIndex, endIndex, boundingBox));
            makeLeaf(subtree, nodeIndex, beginIndex, endIndex);
            return;
        }
        subtree[nodeIndex].dimensionOrBegin = dimension;

        Geometry::Rectangle lower(Geometry::Point(1000000, 1000000),
                                  Geometry::Point(-1000000, -1000000));
        Geometry::Rectangle upper = lower;
        int i = beginIndex;
        int j = endIndex - 1;
        while (i <= j) {
            while (i <= j && orderedPoints[i][dimension] < split) {
                lower.extend(orderedPoints[i]);
                ++i;
            }
            while (i <= j && orderedPoints[j][dimension] >= split) {
                upper.extend(orderedPoints[j]);
                --j;
            }
            if (i < j) {
                std::swap(indices[i], indices[j]);
                std::swap(orderedPoints[i], orderedPoints[j]);
                lower.extend(orderedPoints[i]);
                upper.extend(orderedPoints[j]);
                ++i;
                --j;
            }
        }
        assert(i - 1 == j);
        assert(i > beginIndex);
        assert(i < endIndex);
        Geometry::Rectangle all = lower;
        all.extend(upper.min);
        all.extend(upper.max);
        ORVANE_ASSERT(all == boundingBox, boundingBoxError(beginIndex, endIndex, boundingBox));

        subtree[nodeIndex].lowerMax = lower.max[dimension];
        subtree[nodeIndex].upperMin = upper.min[dimension];
        const int lowerNode = newNode(subtree);
        int upperChild;
        if (parallelLevels > 0 && endIndex - beginIndex >= parallelRange) {
            std::vector<Node> upperSubtree(1);
            std::thread upperBuild(
                [&] { divideTree(upperSubtree, 0, i, endIndex, upper, parallelLevels - 1); });
            divideTree(subtree, lowerNode, beginIndex, i, lower, parallelLevels - 1);
            upperBuild.join();
            upperChild = static_cast<int>(subtree.size());
            subtree.reserve(subtree.size() + upperSubtree.size());
            for (Node node : upperSubtree) {
                if (!node.isLeaf())
                    node.upperChildOrEnd += upperChild;
                subtree.push_back(node);
            }
        } else {
            divideTree(subtree, lowerNode, beginIndex, i, lower, 0);
            upperChild = newNode(subtree);
            divideTree(subtree, upperChild, i, endIndex, upper, 0);
        }
        // Building the children may have moved the node vector.
        subtree[nodeIndex].upperChildOrEnd = upperChild;
    }

    // Ranges below this are not worth a thread (a few milliseconds of work).
    static constexpr int parallelRange = 1 << 12;

    METRIC metric;
    const std::vector<Geometry::Point>& coordinates;
    int coordinateCount;
    int leafSize;
    Geometry::Rectangle boundingBox;
    std::vector<int> indices;
    std::vector<Node> nodes;
    std::vector<Geometry::Point> orderedPoints; // only while building
    Geometry::VectorTree vectorTree;
    mutable std::vector<int> ties;
};
