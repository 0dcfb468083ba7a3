#pragma once

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DataStructures/Geometry/GeoBoxDistance.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "Utilities/Assert.h"
#include "Utilities/StackTrace.h"

// A 2-d tree over latitude and longitude that snaps a position to the nearest
// data point. It borrows the points and orders only a permutation of their
// indices; every node owns a contiguous range of that permutation. A range is
// divided at the midpoint of its bounding box along the dimension with the
// larger great-circle extent (ties: longitude). Distances are compared
// squared, in square centimetres.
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
          leafSize(leafSize), indices(coordinates.size()), nearestIndex(-1), nearestDistance(-1.0),
          query(0.0, 0.0) {
        std::iota(indices.begin(), indices.end(), 0);
        assert(!coordinates.empty());
        ORVANE_ASSERT(leafSize >= 1, "Leaf size " << leafSize << " is below 1!");
        for (int i = 0; i < coordinateCount; ++i) {
            const Geometry::Point& point = coordinates[i];
            ORVANE_ASSERT(std::isfinite(point.latitude) && std::isfinite(point.longitude),
                          "Coordinate " << i << " = " << point << " is not a finite position!");
        }
        nodes.reserve(4 * (coordinates.size() / leafSize));
        makeBoundingBox(0, coordinateCount, boundingBox);
        nodes.push_back(Node());
        divideTree(0, 0, coordinateCount, boundingBox);
    }

    // Index of a data point nearest to the query; among points at equal
    // distance the first one reached wins, point 0 against all others.
    int getNearestNeighbor(const Geometry::Point& q) const {
        return getNearestNeighbor(q, [](int) {});
    }

    // The same search, telling `visit` the index of every node it enters.
    template <typename VISITOR>
    int getNearestNeighbor(const Geometry::Point& q, VISITOR&& visit) const {
        nearestIndex = 0;
        nearestDistance = squared(Geometry::geoDistanceInCM(q, coordinates[0]));
        query = q;
        const Geometry::Point p(
            std::clamp(q.latitude, boundingBox.min.latitude, boundingBox.max.latitude),
            std::clamp(q.longitude, boundingBox.min.longitude, boundingBox.max.longitude));
        searchLevel(0, p, boundingBox, visit);
        return nearestIndex;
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
    static double squared(double value) { return value * value; }

    const Geometry::Point& point(int position) const { return coordinates[indices[position]]; }

    int newNode() {
        nodes.push_back(Node());
        return static_cast<int>(nodes.size()) - 1;
    }

    void makeBoundingBox(int beginIndex, int endIndex, Geometry::Rectangle& result) const {
        assert(endIndex > beginIndex);
        result = Geometry::Rectangle(point(beginIndex));
        for (int k = beginIndex + 1; k < endIndex; ++k)
            result.extend(point(k));
    }

    void makeLeaf(int nodeIndex, int beginIndex, int endIndex) {
        Node& node = nodes[nodeIndex];
        node.lowerChild = -1;
        node.upperChild = -1;
        node.dimensionOrBegin = beginIndex;
        node.endIndex = endIndex;
    }

    void divideTree(int nodeIndex, int beginIndex, int endIndex,
                    const Geometry::Rectangle& boundingBox) {
        ORVANE_ASSERT(isBoundingBox(beginIndex, endIndex, boundingBox),
                      boundingBoxError(beginIndex, endIndex, boundingBox));
        ORVANE_ASSERT(isNode(nodeIndex), "Index = " << nodeIndex << " is not a node!");

        if (endIndex - beginIndex <= leafSize ||
            (boundingBox.min.latitude == boundingBox.max.latitude &&
             boundingBox.min.longitude == boundingBox.max.longitude)) {
            makeLeaf(nodeIndex, beginIndex, endIndex);
            return;
        }

        const int dimension =
            metric.spread(boundingBox, 0) <= metric.spread(boundingBox, 1) ? 1 : 0;
        const double split = (boundingBox.min[dimension] + boundingBox.max[dimension]) * 0.5;
        // Points this close together leave one side of the midpoint empty;
        // they are kept in one leaf rather than divided further.
        if (!(split > boundingBox.min[dimension] && split <= boundingBox.max[dimension])) {
            makeLeaf(nodeIndex, beginIndex, endIndex);
            return;
        }
        nodes[nodeIndex].dimensionOrBegin = dimension;

        Geometry::Rectangle lower(Geometry::Point(1000000, 1000000),
                                  Geometry::Point(-1000000, -1000000));
        Geometry::Rectangle upper = lower;
        int i = beginIndex;
        int j = endIndex - 1;
        while (i <= j) {
            while (i <= j && point(i)[dimension] < split) {
                lower.extend(point(i));
                ++i;
            }
            while (i <= j && point(j)[dimension] >= split) {
                upper.extend(point(j));
                --j;
            }
            if (i < j) {
                std::swap(indices[i], indices[j]);
                lower.extend(point(i));
                upper.extend(point(j));
                ++i;
                --j;
            }
        }
        assert(i - 1 == j);
        assert(i > beginIndex);
        assert(i < endIndex);

        nodes[nodeIndex].lowerMax = lower.max[dimension];
        nodes[nodeIndex].upperMin = upper.min[dimension];
        const int lowerChild = newNode();
        divideTree(lowerChild, beginIndex, i, lower);
        const int upperChild = newNode();
        divideTree(upperChild, i, endIndex, upper);
        // Building the children may have moved the node vector.
        nodes[nodeIndex].lowerChild = lowerChild;
        nodes[nodeIndex].upperChild = upperChild;
    }

    // p is the query clamped into the node's cell. The children are visited
    // nearer first by the distance to the query clamped into their cells. A
    // child is skipped by a true lower bound of the distance to its cell: the
    // clamped position is not the nearest one on the sphere (meridians
    // converge, longitudes wrap), so it could hide a nearer point.
    template <typename VISITOR>
    void searchLevel(int nodeIndex, const Geometry::Point& p, const Geometry::Rectangle& cell,
                     VISITOR& visit) const {
        ORVANE_ASSERT(isNode(nodeIndex), "Index = " << nodeIndex << " is not a node!");
        visit(nodeIndex);
        const Node& node = nodes[nodeIndex];
        if (node.isLeaf()) {
            for (int k = node.beginIndex(); k < node.endIndex; ++k) {
                const double d = squared(Geometry::geoDistanceInCM(query, point(k)));
                if (d < nearestDistance) {
                    nearestDistance = d;
                    nearestIndex = indices[k];
                }
            }
            return;
        }

        const int t = node.dimension();
        Geometry::Point a = p;
        a[t] = std::min(p[t], node.lowerMax);
        Geometry::Point b = p;
        b[t] = std::max(node.upperMin, p[t]);
        const double dA = squared(Geometry::geoDistanceInCM(query, a));
        const double dB = squared(Geometry::geoDistanceInCM(query, b));

        Geometry::Rectangle lowerCell = cell;
        lowerCell.max[t] = node.lowerMax;
        Geometry::Rectangle upperCell = cell;
        upperCell.min[t] = node.upperMin;
        // Never above the distance to a or b, which lie in the cells.
        const double boundA =
            std::min(dA, squared(Geometry::geoDistanceLowerBoundInCM(query, lowerCell)));
        const double boundB =
            std::min(dB, squared(Geometry::geoDistanceLowerBoundInCM(query, upperCell)));

        const int lowerChild = node.lowerChild;
        const int upperChild = node.upperChild;
        if (dB > dA) {
            if (boundA < nearestDistance)
                searchLevel(lowerChild, a, lowerCell, visit);
            if (boundB < nearestDistance)
                searchLevel(upperChild, b, upperCell, visit);
        } else {
            if (boundB < nearestDistance)
                searchLevel(upperChild, b, upperCell, visit);
            if (boundA < nearestDistance)
                searchLevel(lowerChild, a, lowerCell, visit);
        }
    }

    METRIC metric;
    const std::vector<Geometry::Point>& coordinates;
    int coordinateCount;
    int leafSize;
    Geometry::Rectangle boundingBox;
    std::vector<int> indices;
    std::vector<Node> nodes;
    mutable int nearestIndex;
    mutable double nearestDistance;
    mutable Geometry::Point query;
};
