#pragma once

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"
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
        prepareSearch();
    }

    // Index of a data point nearest to the query; among points at equal
    // distance the first one reached wins, point 0 against all others.
    int getNearestNeighbor(const Geometry::Point& q) const {
        return getNearestNeighbor(q, [](int) {});
    }

    // The same search, telling `visit` the index of every node it enters.
    template <typename VISITOR>
    int getNearestNeighbor(const Geometry::Point& q, VISITOR&& visit) const {
        query = q;
        queryTrigonometry = Trigonometry(q);
        queryVector = queryTrigonometry.unitVector();
        nearestIndex = 0;
        nearestProxy = chordSquared(queryVector, firstPointVector);
        nearestDistance = -1.0;
        const Geometry::Point p(
            std::clamp(q.latitude, boundingBox.min.latitude, boundingBox.max.latitude),
            std::clamp(q.longitude, boundingBox.min.longitude, boundingBox.max.longitude));
        searchLevel(0, p, visit);
        return nearestIndex;
    }

    // Moves the index's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(indices);
        PageSharing::shareWithChildren(nodes);
        PageSharing::shareWithChildren(positionVectors);
        PageSharing::shareWithChildren(nodeBoxes);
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

    // Positions as vectors on the unit sphere: the squared chord between two
    // of them, 2 (1 - cos angle), orders them by great-circle distance with a
    // few multiplications, and a box around vectors bounds it from below.
    struct UnitVector {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    struct Trigonometry {
        Trigonometry() = default;
        explicit Trigonometry(const Geometry::Point& point)
            : latitude(point.latitude), longitude(point.longitude),
              cosLatitude(std::cos(Geometry::degreesToRadians(point.latitude))),
              sinLatitude(std::sin(Geometry::degreesToRadians(point.latitude))),
              cosLongitude(std::cos(Geometry::degreesToRadians(point.longitude))),
              sinLongitude(std::sin(Geometry::degreesToRadians(point.longitude))) {}

        UnitVector unitVector() const {
            return {cosLatitude * cosLongitude, cosLatitude * sinLongitude, sinLatitude};
        }

        double latitude = 0.0;
        double longitude = 0.0;
        double cosLatitude = 1.0;
        double sinLatitude = 0.0;
        double cosLongitude = 1.0;
        double sinLongitude = 0.0;
    };

    // Box around the unit vectors of a node's points, widened to floats.
    struct VectorBox {
        float min[3];
        float max[3];
    };

    // Squared chords are compared instead of distances wherever they differ
    // by more than this. It covers the rounding of both the chords (below
    // 1e-14) and the law of cosines that the distances come from (its cosine
    // is off by a few 1e-16; acos, the scaling and the squaring turn cosines
    // more than 2e-15 apart into strictly ordered distances). Closer cases,
    // within about two metres, compare the distances themselves, so every
    // decision is the one that the distances give.
    static constexpr double proxyTolerance = 1e-13;

    static double chordSquared(const UnitVector& a, const UnitVector& b) {
        const double dx = a.x - b.x;
        const double dy = a.y - b.y;
        const double dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    }

    static float floatBelow(double value) {
        float rounded = static_cast<float>(value);
        if (static_cast<double>(rounded) > value)
            rounded = std::nextafter(rounded, -std::numeric_limits<float>::infinity());
        return rounded;
    }

    static float floatAbove(double value) {
        float rounded = static_cast<float>(value);
        if (static_cast<double>(rounded) < value)
            rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
        return rounded;
    }

    void prepareSearch() {
        positionVectors.resize(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k)
            positionVectors[k] = Trigonometry(coordinates[indices[k]]).unitVector();
        firstPointVector = Trigonometry(coordinates[0]).unitVector();

        // Children come after their parent, so a backward pass meets them first.
        nodeBoxes.resize(nodes.size());
        for (int n = static_cast<int>(nodes.size()) - 1; n >= 0; --n) {
            const Node& node = nodes[n];
            VectorBox& box = nodeBoxes[n];
            if (node.isLeaf()) {
                double low[3] = {INFINITY, INFINITY, INFINITY};
                double high[3] = {-INFINITY, -INFINITY, -INFINITY};
                for (int k = node.beginIndex(); k < node.endIndex; ++k) {
                    const double v[3] = {positionVectors[k].x, positionVectors[k].y,
                                         positionVectors[k].z};
                    for (int i = 0; i < 3; ++i) {
                        low[i] = std::min(low[i], v[i]);
                        high[i] = std::max(high[i], v[i]);
                    }
                }
                for (int i = 0; i < 3; ++i) {
                    box.min[i] = floatBelow(low[i]);
                    box.max[i] = floatAbove(high[i]);
                }
            } else {
                const VectorBox& lower = nodeBoxes[node.lowerChild];
                const VectorBox& upper = nodeBoxes[node.upperChild];
                for (int i = 0; i < 3; ++i) {
                    box.min[i] = std::min(lower.min[i], upper.min[i]);
                    box.max[i] = std::max(lower.max[i], upper.max[i]);
                }
            }
        }
    }

    // The squared chord from the query to the nearest vector of the box.
    double boxChordSquared(const VectorBox& box) const {
        const double q[3] = {queryVector.x, queryVector.y, queryVector.z};
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double nearest =
                std::clamp(q[i], static_cast<double>(box.min[i]), static_cast<double>(box.max[i]));
            sum += (q[i] - nearest) * (q[i] - nearest);
        }
        return sum;
    }

    // False only when every point of the node is strictly farther than the
    // best one so far, so that skipping it cannot change the answer.
    bool mayHoldNearer(int nodeIndex) const {
        return boxChordSquared(nodeBoxes[nodeIndex]) <= nearestProxy + proxyTolerance;
    }

    UnitVector unitVectorOf(const Geometry::Point& point) const {
        if (point.latitude == query.latitude && point.longitude == query.longitude)
            return queryVector;
        const Trigonometry& q = queryTrigonometry;
        const double cosLatitude = point.latitude == q.latitude
                                       ? q.cosLatitude
                                       : std::cos(Geometry::degreesToRadians(point.latitude));
        const double sinLatitude = point.latitude == q.latitude
                                       ? q.sinLatitude
                                       : std::sin(Geometry::degreesToRadians(point.latitude));
        const double cosLongitude = point.longitude == q.longitude
                                        ? q.cosLongitude
                                        : std::cos(Geometry::degreesToRadians(point.longitude));
        const double sinLongitude = point.longitude == q.longitude
                                        ? q.sinLongitude
                                        : std::sin(Geometry::degreesToRadians(point.longitude));
        return {cosLatitude * cosLongitude, cosLatitude * sinLongitude, sinLatitude};
    }

    // Whether the lower child comes first: the query is strictly farther from
    // b, the query clamped into the upper cell, than from a.
    bool lowerChildFirst(const Geometry::Point& a, const Geometry::Point& b) const {
        const double chordA = chordSquared(queryVector, unitVectorOf(a));
        const double chordB = chordSquared(queryVector, unitVectorOf(b));
        if (chordB > chordA + proxyTolerance)
            return true;
        if (chordA > chordB + proxyTolerance)
            return false;
        return squared(Geometry::geoDistanceInCM(query, b)) >
               squared(Geometry::geoDistanceInCM(query, a));
    }

    void scanLeaf(const Node& leaf) const {
        for (int k = leaf.beginIndex(); k < leaf.endIndex; ++k) {
            const double chord = chordSquared(queryVector, positionVectors[k]);
            if (chord > nearestProxy + proxyTolerance)
                continue;
            if (chord < nearestProxy - proxyTolerance) {
                nearestIndex = indices[k];
                nearestProxy = chord;
                nearestDistance = -1.0;
                continue;
            }
            // Too close to tell by the chords: the distances decide, and
            // only a strictly smaller one replaces the best point.
            if (nearestDistance < 0.0)
                nearestDistance =
                    squared(Geometry::geoDistanceInCM(query, coordinates[nearestIndex]));
            const double distance = squared(Geometry::geoDistanceInCM(query, point(k)));
            if (distance < nearestDistance) {
                nearestIndex = indices[k];
                nearestProxy = chord;
                nearestDistance = distance;
            }
        }
    }

    // p is the query clamped into the node's cell. Where both children may
    // hold a nearer point, the one nearer by the distance to the query
    // clamped into its cell comes first (ties: the upper one); a child whose
    // points are all strictly farther than the best so far is skipped.
    template <typename VISITOR>
    void searchLevel(int nodeIndex, const Geometry::Point& p, VISITOR& visit) const {
        ORVANE_ASSERT(isNode(nodeIndex), "Index = " << nodeIndex << " is not a node!");
        visit(nodeIndex);
        const Node& node = nodes[nodeIndex];
        if (node.isLeaf()) {
            scanLeaf(node);
            return;
        }

        const int t = node.dimension();
        Geometry::Point a = p;
        a[t] = std::min(p[t], node.lowerMax);
        Geometry::Point b = p;
        b[t] = std::max(node.upperMin, p[t]);
        const int lowerChild = node.lowerChild;
        const int upperChild = node.upperChild;
        const bool lowerOpen = mayHoldNearer(lowerChild);
        const bool upperOpen = mayHoldNearer(upperChild);
        if (lowerOpen && upperOpen) {
            if (lowerChildFirst(a, b)) {
                searchLevel(lowerChild, a, visit);
                if (mayHoldNearer(upperChild))
                    searchLevel(upperChild, b, visit);
            } else {
                searchLevel(upperChild, b, visit);
                if (mayHoldNearer(lowerChild))
                    searchLevel(lowerChild, a, visit);
            }
        } else if (lowerOpen) {
            searchLevel(lowerChild, a, visit);
        } else if (upperOpen) {
            searchLevel(upperChild, b, visit);
        }
    }

    METRIC metric;
    const std::vector<Geometry::Point>& coordinates;
    int coordinateCount;
    int leafSize;
    Geometry::Rectangle boundingBox;
    std::vector<int> indices;
    std::vector<Node> nodes;
    // Unit vectors of the points in the order of `indices`, so that a leaf
    // reads its points' vectors in one run; one box per node.
    std::vector<UnitVector> positionVectors;
    std::vector<VectorBox> nodeBoxes;
    UnitVector firstPointVector;

    // Search state. The squared distance of the best point is computed only
    // when a near tie needs it (-1 until then); its squared chord always.
    mutable int nearestIndex;
    mutable double nearestDistance;
    mutable Geometry::Point query;
    mutable double nearestProxy = 0.0;
    mutable Trigonometry queryTrigonometry;
    mutable UnitVector queryVector;
};
