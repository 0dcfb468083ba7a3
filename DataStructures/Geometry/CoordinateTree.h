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

#include "DataStructures/Geometry/ChordSearch.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"
#include "Utilities/StackTrace.h"

// A 2-d tree over latitude and longitude that snaps a position to the nearest
// data point. It borrows the points and orders only a permutation of their
// indices; every node owns a contiguous range of that permutation. A range is
// divided at the midpoint of its bounding box along the dimension that METRIC
// finds the longer (ties: longitude); choosing that dimension is all the
// metric does. Queries run in a ChordSearch built from the nodes, which
// compares squared chords between unit vectors and falls back to
// great-circle distances only where two chords are too close to tell apart.
//
// A query writes the search state kept in the tree, so one tree serves one
// query at a time.
template <typename METRIC> class CoordinateTree {
public:
    struct Node {
        int lowerChild = 0;
        int upperChild = 0;
        // Split dimension of an inner node, first position in indices of a leaf.
        int dimensionOrBegin = 0;
        int endIndex = 0;
        double lowerMax = 0.0;
        double upperMin = 0.0;

        bool isLeaf() const { return lowerChild < 0 && upperChild < 0; }
        int dimension() const { return dimensionOrBegin; }
        int beginIndex() const { return dimensionOrBegin; }
    };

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
        // The build reads the points in the order of `indices` from a copy
        // that it reorders alike, so that every pass runs through memory.
        orderedPoints = coordinates;
        makeBoundingBox(0, coordinateCount, boundingBox);
        nodes.push_back(Node());
        int parallelLevels = 0;
        while (parallelLevels < 4 && (2u << parallelLevels) <= std::thread::hardware_concurrency())
            ++parallelLevels;
        divideTree(nodes, 0, 0, coordinateCount, boundingBox, parallelLevels);
        nodes.shrink_to_fit();
        search = ChordSearch<Node>(coordinates, nodes, indices, orderedPoints, boundingBox);
        orderedPoints = std::vector<Geometry::Point>();
    }

    // Index of a data point nearest to the query; among points at equal
    // distance the first one reached wins, point 0 against all others.
    int getNearestNeighbor(const Geometry::Point& q) const {
        return getNearestNeighbor(q, [](int) {});
    }

    // The same search, telling `visit` the index of every node it enters.
    template <typename VISITOR>
    int getNearestNeighbor(const Geometry::Point& q, VISITOR&& visit) const {
        return search.getNearestNeighbor(nodes, indices, q, visit);
    }

    // Moves the index's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(indices);
        PageSharing::shareWithChildren(nodes);
        search.shareWithChildren();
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
        node.lowerChild = -1;
        node.upperChild = -1;
        node.dimensionOrBegin = beginIndex;
        node.endIndex = endIndex;
    }

    // Divides the range of node `nodeIndex` of `subtree`, whose nodes are
    // numbered from its first one. For `parallelLevels` more levels the
    // upper child's subtree is built on a thread of its own, into a vector
    // of its own that is appended once done: its points are a range of
    // their own, and pre-order puts its nodes after the lower child's.
    void divideTree(std::vector<Node>& subtree, int nodeIndex, int beginIndex, int endIndex,
                    const Geometry::Rectangle& boundingBox, int parallelLevels) {
        ORVANE_ASSERT(isBoundingBox(beginIndex, endIndex, boundingBox),
                      boundingBoxError(beginIndex, endIndex, boundingBox));
        ORVANE_ASSERT(nodeIndex >= 0 && nodeIndex < static_cast<int>(subtree.size()),
                      "Index = " << nodeIndex << " is not a node!");

        if (endIndex - beginIndex <= leafSize ||
            (boundingBox.min.latitude == boundingBox.max.latitude &&
             boundingBox.min.longitude == boundingBox.max.longitude)) {
            makeLeaf(subtree, nodeIndex, beginIndex, endIndex);
            return;
        }

        const int dimension =
            metric.spread(boundingBox, 0) <= metric.spread(boundingBox, 1) ? 1 : 0;
        const double split = (boundingBox.min[dimension] + boundingBox.max[dimension]) * 0.5;
        // Points this close together leave one side of the midpoint empty;
        // they are kept in one leaf rather than divided further.
        if (!(split > boundingBox.min[dimension] && split <= boundingBox.max[dimension])) {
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

        subtree[nodeIndex].lowerMax = lower.max[dimension];
        subtree[nodeIndex].upperMin = upper.min[dimension];
        const int lowerChild = newNode(subtree);
        int upperChild;
        if (parallelLevels > 0 && endIndex - beginIndex >= parallelRange) {
            std::vector<Node> upperSubtree(1);
            std::thread upperBuild(
                [&] { divideTree(upperSubtree, 0, i, endIndex, upper, parallelLevels - 1); });
            divideTree(subtree, lowerChild, beginIndex, i, lower, parallelLevels - 1);
            upperBuild.join();
            upperChild = static_cast<int>(subtree.size());
            subtree.reserve(subtree.size() + upperSubtree.size());
            for (Node node : upperSubtree) {
                if (!node.isLeaf()) {
                    node.lowerChild += upperChild;
                    node.upperChild += upperChild;
                }
                subtree.push_back(node);
            }
        } else {
            divideTree(subtree, lowerChild, beginIndex, i, lower, 0);
            upperChild = newNode(subtree);
            divideTree(subtree, upperChild, i, endIndex, upper, 0);
        }
        // Building the children may have moved the node vector.
        subtree[nodeIndex].lowerChild = lowerChild;
        subtree[nodeIndex].upperChild = upperChild;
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
    ChordSearch<Node> search;
};
