#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        // The build reads the points in the order of `indices` from a copy
        // that it reorders alike, so that every pass runs through memory.
        orderedPoints = coordinates;
        makeBoundingBox(0, coordinateCount, boundingBox);
        nodes.push_back(Node());
        divideTree(0, 0, coordinateCount, boundingBox);
        prepareSearch();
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
        query = q;
        queryTrigonometry = Trigonometry(q);
        queryVector = queryTrigonometry.unitVector();
        nearestIndex = 0;
        nearestPosition = -1;
        nearestProxy = chordSquared(queryVector, firstPointVector);
        nearestDistance = -1.0;
        boundProxy = nearestProxy;
        const Geometry::Point p(
            std::clamp(q.latitude, boundingBox.min.latitude, boundingBox.max.latitude),
            std::clamp(q.longitude, boundingBox.min.longitude, boundingBox.max.longitude));
        const bool atQuery = p.latitude == q.latitude && p.longitude == q.longitude;
        if (atQuery && !nodes[0].isLeaf()) {
            visit(0);
            descendAtQuery(visit);
        } else {
            enter(0, nodes[0].isLeaf(), 0, coordinateCount,
                  atQuery ? queryTrigonometry : Trigonometry(p), visit);
        }
        if (nearestPosition >= 0)
            nearestIndex = positionVectors[nearestPosition].index;
        return nearestIndex;
    }

    // Moves the index's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(indices);
        PageSharing::shareWithChildren(nodes);
        PageSharing::shareWithChildren(positionVectors);
        PageSharing::shareWithChildren(searchNodes);
        PageSharing::shareWithChildren(splitTrigonometry);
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

    // The same point, from the reordered copy while the tree is built.
    const Geometry::Point& orderedPoint(int position) const {
        return orderedPoints.empty() ? point(position) : orderedPoints[position];
    }

    int newNode() {
        nodes.push_back(Node());
        return static_cast<int>(nodes.size()) - 1;
    }

    void makeBoundingBox(int beginIndex, int endIndex, Geometry::Rectangle& result) const {
        assert(endIndex > beginIndex);
        result = Geometry::Rectangle(orderedPoint(beginIndex));
        for (int k = beginIndex + 1; k < endIndex; ++k)
            result.extend(orderedPoint(k));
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

    // A point's vector with its index, so that a leaf is read in one run.
    struct PositionVector : UnitVector {
        int index = 0;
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
        double operator[](int dimension) const { return dimension == 0 ? latitude : longitude; }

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

    // What the search reads of an inner node, in one cache line: the boxes
    // of both children, where the points split, which children are leaves
    // (a leaf's range then follows from its parent's, so a leaf node is never
    // loaded) and the split values as floats on the safe side, which tell
    // without the exact values in `nodes` whether the clamped query stays.
    struct alignas(64) SearchNode {
        VectorBox lowerBox;
        VectorBox upperBox;
        int upperChild = 0; // the lower child follows its parent
        unsigned int split = 0;
        float lowerMaxBelow = 0.0f; // not above lowerMax
        float upperMinAbove = 0.0f; // not below upperMin

        static constexpr unsigned int lowerIsLeaf = 2;
        static constexpr unsigned int upperIsLeaf = 4;
        int dimension() const { return static_cast<int>(split & 1); }
        // Position in `indices` where the upper child's range begins.
        int splitIndex() const { return static_cast<int>(split >> 3); }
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
        ORVANE_ASSERT(coordinateCount < (1 << 28),
                      "The index holds at most " << (1 << 28) << " points!");
        positionVectors.resize(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k)
            positionVectors[k] = {Trigonometry(orderedPoints[k]).unitVector(), indices[k]};
        firstPointVector = Trigonometry(coordinates[0]).unitVector();

        // Children come after their parent, so a backward pass meets them
        // first; each node's box is handed to its parent.
        searchNodes.resize(nodes.size());
        splitTrigonometry.resize(nodes.size());
        std::vector<VectorBox> boxes(nodes.size());
        // First position in `indices` of each node's range.
        std::vector<int> firstIndex(nodes.size());
        for (int n = static_cast<int>(nodes.size()) - 1; n >= 0; --n) {
            const Node& node = nodes[n];
            VectorBox& box = boxes[n];
            firstIndex[n] = node.isLeaf() ? node.beginIndex() : firstIndex[node.lowerChild];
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
                continue;
            }
            const Node& lower = nodes[node.lowerChild];
            const Node& upper = nodes[node.upperChild];
            SearchNode& searchNode = searchNodes[n];
            searchNode.lowerBox = boxes[node.lowerChild];
            searchNode.upperBox = boxes[node.upperChild];
            searchNode.upperChild = node.upperChild;
            searchNode.split = static_cast<unsigned int>(node.dimension()) |
                               (lower.isLeaf() ? SearchNode::lowerIsLeaf : 0) |
                               (upper.isLeaf() ? SearchNode::upperIsLeaf : 0) |
                               (static_cast<unsigned int>(firstIndex[node.upperChild]) << 3);
            splitTrigonometry[n] = {std::cos(Geometry::degreesToRadians(node.lowerMax)),
                                    std::sin(Geometry::degreesToRadians(node.lowerMax)),
                                    std::cos(Geometry::degreesToRadians(node.upperMin)),
                                    std::sin(Geometry::degreesToRadians(node.upperMin))};
            searchNode.lowerMaxBelow = floatBelow(node.lowerMax);
            searchNode.upperMinAbove = floatAbove(node.upperMin);
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(searchNode.lowerBox.min[i], searchNode.upperBox.min[i]);
                box.max[i] = std::max(searchNode.lowerBox.max[i], searchNode.upperBox.max[i]);
            }
        }
    }

    // The squared chord from the query to the nearest vector of the box.
    double boxChordSquared(const VectorBox& box) const {
        const auto gap = [](double q, float low, float high) {
            return q - std::min(std::max(q, static_cast<double>(low)), static_cast<double>(high));
        };
        const double dx = gap(queryVector.x, box.min[0], box.max[0]);
        const double dy = gap(queryVector.y, box.min[1], box.max[1]);
        const double dz = gap(queryVector.z, box.min[2], box.max[2]);
        return dx * dx + dy * dy + dz * dz;
    }

    // False only when every point of the box is strictly farther than a
    // point already seen: none of them can be the answer, and the answer
    // does not depend on which worse points were the best for a while.
    bool mayHoldNearer(const VectorBox& box) const {
        return boxChordSquared(box) <= boundProxy + proxyTolerance;
    }

    // A lower bound of the squared chord from the query to a position that
    // differs from it only in coordinate t, by at least `gap` degrees: along
    // a meridian the angle is the difference of latitudes, along a parallel
    // the chord shrinks with the cosine of the latitude; 2 sin(x/2) is at
    // least x - x^3/24.
    double chordLowerBound(int t, double gap) const {
        const double x = Geometry::degreesToRadians(gap);
        if (!(x > 0.0 && x <= 3.0))
            return 0.0;
        const double chord =
            (x - x * x * x / 24.0) * (t == 0 ? 1.0 : queryTrigonometry.cosLatitude);
        return chord * chord * (1.0 - 1e-9);
    }

    // Whether the lower child comes first: the query is strictly farther from
    // b, the query clamped into the upper cell, than from a, the query
    // clamped into the lower cell. The caller has tried the shortcut at the
    // query itself already.
    bool lowerChildFirst(int nodeIndex, const SearchNode& node, const Trigonometry& p) const {
        const Trigonometry a = clampedIntoLower(nodeIndex, node, p);
        const Trigonometry b = clampedIntoUpper(nodeIndex, node, p);
        const double chordA = chordSquared(queryVector, a.unitVector());
        const double chordB = chordSquared(queryVector, b.unitVector());
        if (chordB > chordA + proxyTolerance)
            return true;
        if (chordA > chordB + proxyTolerance)
            return false;
        return squared(Geometry::geoDistanceInCM(query, {b.latitude, b.longitude})) >
               squared(Geometry::geoDistanceInCM(query, {a.latitude, a.longitude}));
    }

    static constexpr int lowerSide = 0;
    static constexpr int upperSide = 1;
    static constexpr int undecided = -1;

    // Where the query itself lies in one of the cells, the other one is
    // farther unless its edge is very near; the floats that stand for the
    // edges are off by less than a float's unit.
    int nearSideOfQuery(const SearchNode& node) const {
        const int t = node.dimension();
        const double q = query[t];
        if (q <= node.lowerMaxBelow) {
            const double gap = node.upperMinAbove - q - std::fabs(node.upperMinAbove) * 2.4e-7;
            if (chordLowerBound(t, gap) > proxyTolerance)
                return lowerSide;
        } else if (q >= node.upperMinAbove) {
            const double gap = q - node.lowerMaxBelow - std::fabs(node.lowerMaxBelow) * 2.4e-7;
            if (chordLowerBound(t, gap) > proxyTolerance)
                return upperSide;
        }
        return undecided;
    }

    void scanLeaf(int beginIndex, int endIndex) const {
        for (int k = beginIndex; k < endIndex; ++k) {
            const double chord = chordSquared(queryVector, positionVectors[k]);
            if (chord > boundProxy + proxyTolerance)
                continue;
            boundProxy = std::min(boundProxy, chord);
            if (chord > nearestProxy + proxyTolerance)
                continue;
            if (chord < nearestProxy - proxyTolerance) {
                nearestPosition = k;
                nearestProxy = chord;
                nearestDistance = -1.0;
                continue;
            }
            // Too close to tell by the chords: the distances decide, and
            // only a strictly smaller one replaces the best point.
            if (nearestDistance < 0.0)
                nearestDistance = squared(Geometry::geoDistanceInCM(
                    query, nearestPosition < 0 ? coordinates[0] : point(nearestPosition)));
            const double distance = squared(Geometry::geoDistanceInCM(query, point(k)));
            if (distance < nearestDistance) {
                nearestPosition = k;
                nearestProxy = chord;
                nearestDistance = distance;
            }
        }
    }

    // p clamped into the lower (a) and the upper (b) child's cell, with the
    // sines and cosines of the coordinate that changes.
    Trigonometry clampedIntoLower(int nodeIndex, const SearchNode& node,
                                  const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] <= node.lowerMaxBelow || p[t] <= nodes[nodeIndex].lowerMax)
            return p;
        return movedTo(p, t, nodes[nodeIndex].lowerMax, splitTrigonometry[nodeIndex].cosLowerMax,
                       splitTrigonometry[nodeIndex].sinLowerMax);
    }

    Trigonometry clampedIntoUpper(int nodeIndex, const SearchNode& node,
                                  const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] >= node.upperMinAbove || p[t] >= nodes[nodeIndex].upperMin)
            return p;
        return movedTo(p, t, nodes[nodeIndex].upperMin, splitTrigonometry[nodeIndex].cosUpperMin,
                       splitTrigonometry[nodeIndex].sinUpperMin);
    }

    static Trigonometry movedTo(Trigonometry p, int t, double value, double cosValue,
                                double sinValue) {
        if (t == 0) {
            p.latitude = value;
            p.cosLatitude = cosValue;
            p.sinLatitude = sinValue;
        } else {
            p.longitude = value;
            p.cosLongitude = cosValue;
            p.sinLongitude = sinValue;
        }
        return p;
    }

    [[noreturn]] __attribute__((noinline, cold)) void notANode(int nodeIndex) const {
        ORVANE_ASSERT(isNode(nodeIndex), "Index = " << nodeIndex << " is not a node!");
        std::abort();
    }

    // Enters a child: a leaf is scanned at once, an inner node searched.
    template <typename VISITOR>
    void enter(int nodeIndex, bool isLeaf, int beginIndex, int endIndex, const Trigonometry& p,
               VISITOR& visit) const {
        if (!isNode(nodeIndex))
            notANode(nodeIndex);
        visit(nodeIndex);
        if (isLeaf)
            scanLeaf(beginIndex, endIndex);
        else
            searchLevel(nodeIndex, p, beginIndex, endIndex, visit);
    }

    // The node's or the range's data is loaded while other work goes on.
    void prefetch(int nodeIndex, bool isLeaf, int beginIndex) const {
        if (isLeaf)
            __builtin_prefetch(&positionVectors[beginIndex]);
        else
            __builtin_prefetch(&searchNodes[nodeIndex]);
    }

    // The search from the root while it stays at the query itself, as a
    // loop: each node's child that holds the query is entered at once, the
    // other child is remembered and searched once everything below the first
    // one is done, innermost first, as the recursion would.
    template <typename VISITOR> void descendAtQuery(VISITOR& visit) const {
        // A node whose far child is still to be searched, with its range.
        struct Deferred {
            int parent;
            int side;
            int beginIndex;
            int endIndex;
        };
        constexpr int capacity = 128;
        Deferred deferred[capacity];
        int count = 0;
        int nodeIndex = 0;
        int beginIndex = 0;
        int endIndex = coordinateCount;
        for (;;) {
            const SearchNode& node = searchNodes[nodeIndex];
            const int side = nearSideOfQuery(node);
            if (side == undecided || count == capacity) {
                searchLevel(nodeIndex, queryTrigonometry, beginIndex, endIndex, visit);
                break;
            }
            const int middle = node.splitIndex();
            const bool lower = side == lowerSide;
            if (mayHoldNearer(lower ? node.upperBox : node.lowerBox)) {
                prefetchChild(nodeIndex, node, !lower, beginIndex);
                deferred[count++] = {nodeIndex, side, beginIndex, endIndex};
            }
            const int nearChild = lower ? nodeIndex + 1 : node.upperChild;
            const bool nearLeaf =
                (node.split & (lower ? SearchNode::lowerIsLeaf : SearchNode::upperIsLeaf)) != 0;
            if (lower)
                endIndex = middle;
            else
                beginIndex = middle;
            if (!isNode(nearChild))
                notANode(nearChild);
            visit(nearChild);
            if (nearLeaf) {
                scanLeaf(beginIndex, endIndex);
                break;
            }
            nodeIndex = nearChild;
        }
        while (count > 0) {
            const Deferred& d = deferred[--count];
            const SearchNode& node = searchNodes[d.parent];
            const bool lower = d.side != lowerSide;
            if (mayHoldNearer(lower ? node.lowerBox : node.upperBox))
                enterChild(d.parent, node, lower, queryTrigonometry, d.beginIndex, d.endIndex,
                           visit);
        }
    }

    // Enters the lower or the upper child of an inner node that owns the
    // positions [beginIndex, endIndex), with p clamped into the child's cell.
    template <typename VISITOR>
    void enterChild(int nodeIndex, const SearchNode& node, bool lower, const Trigonometry& p,
                    int beginIndex, int endIndex, VISITOR& visit) const {
        if (lower) {
            enter(nodeIndex + 1, (node.split & SearchNode::lowerIsLeaf) != 0, beginIndex,
                  node.splitIndex(), clampedIntoLower(nodeIndex, node, p), visit);
        } else {
            enter(node.upperChild, (node.split & SearchNode::upperIsLeaf) != 0, node.splitIndex(),
                  endIndex, clampedIntoUpper(nodeIndex, node, p), visit);
        }
    }

    // The other child's node or leaf range and the exact split values are
    // loaded while the first child is searched.
    void prefetchChild(int nodeIndex, const SearchNode& node, bool lower, int beginIndex) const {
        if (lower)
            prefetch(nodeIndex + 1, (node.split & SearchNode::lowerIsLeaf) != 0, beginIndex);
        else
            prefetch(node.upperChild, (node.split & SearchNode::upperIsLeaf) != 0,
                     node.splitIndex());
        __builtin_prefetch(&nodes[nodeIndex]);
    }

    // p is the query clamped into the cell of the inner node, which owns the
    // positions [beginIndex, endIndex). Where both children may hold a nearer
    // point, the one nearer by the distance to the query clamped into its
    // cell comes first (ties: the upper one); a child whose points are all
    // strictly farther than a point seen is skipped. While the search stays
    // at the query itself, the child that holds it comes first and is
    // entered without testing its box.
    template <typename VISITOR>
    void searchLevel(int nodeIndex, const Trigonometry& p, int beginIndex, int endIndex,
                     VISITOR& visit) const {
        const SearchNode& node = searchNodes[nodeIndex];
        bool lowerFirst;
        bool secondOpen;
        const int side = p.latitude == query.latitude && p.longitude == query.longitude
                             ? nearSideOfQuery(node)
                             : undecided;
        if (side != undecided) {
            lowerFirst = side == lowerSide;
            secondOpen = mayHoldNearer(lowerFirst ? node.upperBox : node.lowerBox);
        } else {
            const bool lowerOpen = mayHoldNearer(node.lowerBox);
            const bool upperOpen = mayHoldNearer(node.upperBox);
            if (!lowerOpen || !upperOpen) {
                if (lowerOpen || upperOpen)
                    enterChild(nodeIndex, node, lowerOpen, p, beginIndex, endIndex, visit);
                return;
            }
            lowerFirst = lowerChildFirst(nodeIndex, node, p);
            secondOpen = true;
        }
        const VectorBox& secondBox = lowerFirst ? node.upperBox : node.lowerBox;
        if (secondOpen)
            prefetchChild(nodeIndex, node, !lowerFirst, beginIndex);
        enterChild(nodeIndex, node, lowerFirst, p, beginIndex, endIndex, visit);
        if (secondOpen && mayHoldNearer(secondBox))
            enterChild(nodeIndex, node, !lowerFirst, p, beginIndex, endIndex, visit);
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
    std::vector<PositionVector> positionVectors;
    std::vector<Geometry::Point> orderedPoints; // only while building
    std::vector<SearchNode> searchNodes;
    // Sines and cosines of the split values, for the query clamped to them.
    struct SplitTrigonometry {
        double cosLowerMax = 1.0;
        double sinLowerMax = 0.0;
        double cosUpperMin = 1.0;
        double sinUpperMin = 0.0;
    };
    std::vector<SplitTrigonometry> splitTrigonometry;
    UnitVector firstPointVector;

    // Search state. The squared distance of the best point is computed only
    // when a near tie needs it (-1 until then); its squared chord always.
    mutable int nearestIndex;
    // Where in `indices` the best point stands, -1 for the first candidate,
    // point 0; the index is looked up once at the end.
    mutable int nearestPosition = -1;
    mutable double nearestDistance;
    mutable Geometry::Point query;
    mutable double nearestProxy = 0.0;
    // The smallest squared chord of any point seen by this query.
    mutable double boundProxy = 0.0;
    mutable Trigonometry queryTrigonometry;
    mutable UnitVector queryVector;
};
