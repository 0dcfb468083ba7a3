#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DataStructures/Geometry/ChordBounds.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "DataStructures/Geometry/SearchNode.h"
#include "DataStructures/Geometry/UnitVector.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"

// The nearest-point search over a coordinate tree of NODEs, on the tree's
// cells but in its own layout: the points' unit vectors in the order of the
// tree's indices, one 64-byte SearchNode per node with the vector boxes of
// its children, and the sines and cosines of the split values. It compares
// squared chords between unit vectors, and the great-circle distances only
// where two chords are too close to tell apart, so its answers are those of
// a search by distance.
//
// A query writes the search state, so one search serves one query at a time.
template <typename NODE> class ChordSearch {
public:
    ChordSearch() = default;

    // Built from the tree's nodes and indices, and the points in the order
    // of the indices (read in that order, so that the build runs through
    // memory). The points themselves stay borrowed.
    ChordSearch(const std::vector<Geometry::Point>& coordinates, const std::vector<NODE>& nodes,
                const std::vector<int>& indices, const std::vector<Geometry::Point>& orderedPoints,
                const Geometry::Rectangle& boundingBox)
        : coordinates(&coordinates), coordinateCount(static_cast<int>(coordinates.size())),
          boundingBox(boundingBox), rootIsLeaf(nodes[0].isLeaf()) {
        ORVANE_ASSERT(coordinateCount < Geometry::SearchNode::positionLimit,
                      "The index holds at most " << Geometry::SearchNode::positionLimit
                                                 << " points!");
        build(nodes, indices, orderedPoints);
    }

    // Index of a data point nearest to the query; among points at equal
    // distance the first one reached wins, point 0 against all others.
    // `nodes` are those the search was built from; `visit` learns the index
    // of every node the search enters.
    template <typename VISITOR>
    int getNearestNeighbor(const std::vector<NODE>& nodes, const Geometry::Point& q,
                           VISITOR&& visit) const {
        state.nodes = nodes.data();
        state.query = q;
        state.queryTrigonometry = Geometry::PointTrigonometry(q);
        state.queryVector = state.queryTrigonometry.unitVector();
        state.nearestPosition = -1;
        state.nearestChord = Geometry::chordSquared(state.queryVector, firstPointVector);
        state.nearestDistance = -1.0;
        state.boundChord = state.nearestChord;
        const Geometry::Point p(
            std::clamp(q.latitude, boundingBox.min.latitude, boundingBox.max.latitude),
            std::clamp(q.longitude, boundingBox.min.longitude, boundingBox.max.longitude));
        const bool atQuery = p.latitude == q.latitude && p.longitude == q.longitude;
        if (atQuery && !rootIsLeaf) {
            visit(0);
            descendAtQuery(visit);
        } else {
            enter(0, rootIsLeaf, 0, coordinateCount,
                  atQuery ? state.queryTrigonometry : Geometry::PointTrigonometry(p), visit);
        }
        return state.nearestPosition >= 0 ? positionVectors[state.nearestPosition].index : 0;
    }

    int getNearestNeighbor(const std::vector<NODE>& nodes, const Geometry::Point& q) const {
        return getNearestNeighbor(nodes, q, [](int) {});
    }

    // Moves the search's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(positionVectors);
        PageSharing::shareWithChildren(searchNodes);
        PageSharing::shareWithChildren(splitTrigonometry);
    }

private:
    using Trigonometry = Geometry::PointTrigonometry;
    using SearchNode = Geometry::SearchNode;
    using VectorBox = Geometry::VectorBox;

    static double squared(double value) { return value * value; }

    // A point's vector with its index, so that a leaf is read in one run.
    struct PositionVector : Geometry::UnitVector {
        int index = 0;
    };

    // Sines and cosines of the split values, for the query clamped to them.
    struct SplitTrigonometry {
        double cosLowerMax = 1.0;
        double sinLowerMax = 0.0;
        double cosUpperMin = 1.0;
        double sinUpperMin = 0.0;
    };

    // What one query writes. The squared distance of the best point is
    // computed only when a near tie needs it (-1 until then); its squared
    // chord always.
    struct SearchState {
        // The tree's nodes, for the exact split values.
        const NODE* nodes = nullptr;
        Geometry::Point query;
        Trigonometry queryTrigonometry;
        Geometry::UnitVector queryVector;
        // Where in the tree's indices the best point stands, -1 for the
        // first candidate, point 0; the index is looked up once at the end.
        int nearestPosition = -1;
        double nearestChord = 0.0;
        double nearestDistance = -1.0;
        // The smallest squared chord of any point seen by this query.
        double boundChord = 0.0;
    };

    void build(const std::vector<NODE>& nodes, const std::vector<int>& indices,
               const std::vector<Geometry::Point>& orderedPoints) {
        positionVectors.resize(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k)
            positionVectors[k] = {Trigonometry(orderedPoints[k]).unitVector(), indices[k]};
        firstPointVector = Trigonometry((*coordinates)[0]).unitVector();

        // Children come after their parent, so a backward pass meets them
        // first; each node's box is handed to its parent.
        searchNodes.resize(nodes.size());
        splitTrigonometry.resize(nodes.size());
        std::vector<VectorBox> boxes(nodes.size());
        // First position in the indices of each node's range.
        std::vector<int> firstIndex(nodes.size());
        for (int n = static_cast<int>(nodes.size()) - 1; n >= 0; --n) {
            const NODE& node = nodes[n];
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
                    box.min[i] = Geometry::floatBelow(low[i]);
                    box.max[i] = Geometry::floatAbove(high[i]);
                }
                continue;
            }
            const SearchNode& searchNode = searchNodes[n] = SearchNode(
                boxes[node.lowerChild], boxes[node.upperChild], node.upperChild, node.dimension(),
                nodes[node.lowerChild].isLeaf(), nodes[node.upperChild].isLeaf(),
                firstIndex[node.upperChild], node.lowerMax, node.upperMin);
            splitTrigonometry[n] = {std::cos(Geometry::degreesToRadians(node.lowerMax)),
                                    std::sin(Geometry::degreesToRadians(node.lowerMax)),
                                    std::cos(Geometry::degreesToRadians(node.upperMin)),
                                    std::sin(Geometry::degreesToRadians(node.upperMin))};
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(searchNode.lowerBox.min[i], searchNode.upperBox.min[i]);
                box.max[i] = std::max(searchNode.lowerBox.max[i], searchNode.upperBox.max[i]);
            }
        }
    }

    bool isNode(int nodeIndex) const {
        return nodeIndex >= 0 && nodeIndex < static_cast<int>(searchNodes.size());
    }

    const Geometry::Point& point(int position) const {
        return (*coordinates)[positionVectors[position].index];
    }

    // False only when every point of the box is strictly farther than a
    // point already seen: none of them can be the answer, and the answer
    // does not depend on which worse points were the best for a while.
    bool mayHoldNearer(const VectorBox& box) const {
        return Geometry::boxChordSquared(state.queryVector, box) <=
               state.boundChord + Geometry::chordTolerance;
    }

    // Whether the lower child comes first: the query is strictly farther from
    // b, the query clamped into the upper cell, than from a, the query
    // clamped into the lower cell. The caller has tried the shortcut at the
    // query itself already.
    bool lowerChildFirst(int nodeIndex, const SearchNode& node, const Trigonometry& p) const {
        const Trigonometry a = clampedIntoLower(nodeIndex, node, p);
        const Trigonometry b = clampedIntoUpper(nodeIndex, node, p);
        const double chordA = Geometry::chordSquared(state.queryVector, a.unitVector());
        const double chordB = Geometry::chordSquared(state.queryVector, b.unitVector());
        if (chordB > chordA + Geometry::chordTolerance)
            return true;
        if (chordA > chordB + Geometry::chordTolerance)
            return false;
        return squared(Geometry::geoDistanceInCM(state.query, {b.latitude, b.longitude})) >
               squared(Geometry::geoDistanceInCM(state.query, {a.latitude, a.longitude}));
    }

    static constexpr int lowerSide = 0;
    static constexpr int upperSide = 1;
    static constexpr int undecided = -1;

    // Where the query itself lies in one of the cells, the other one is
    // farther unless its edge is very near; the floats that stand for the
    // edges are off by less than a float's unit.
    int nearSideOfQuery(const SearchNode& node) const {
        const int t = node.dimension();
        const double q = state.query[t];
        const double cosLatitude = state.queryTrigonometry.cosLatitude;
        if (q <= node.lowerMaxBelow) {
            const double gap = node.upperMinAbove - q - std::fabs(node.upperMinAbove) * 2.4e-7;
            if (Geometry::chordLowerBound(t, gap, cosLatitude) > Geometry::chordTolerance)
                return lowerSide;
        } else if (q >= node.upperMinAbove) {
            const double gap = q - node.lowerMaxBelow - std::fabs(node.lowerMaxBelow) * 2.4e-7;
            if (Geometry::chordLowerBound(t, gap, cosLatitude) > Geometry::chordTolerance)
                return upperSide;
        }
        return undecided;
    }

    void scanLeaf(int beginIndex, int endIndex) const {
        SearchState& s = state;
        for (int k = beginIndex; k < endIndex; ++k) {
            const double chord = Geometry::chordSquared(s.queryVector, positionVectors[k]);
            if (chord > s.boundChord + Geometry::chordTolerance)
                continue;
            s.boundChord = std::min(s.boundChord, chord);
            if (chord > s.nearestChord + Geometry::chordTolerance)
                continue;
            if (chord < s.nearestChord - Geometry::chordTolerance) {
                s.nearestPosition = k;
                s.nearestChord = chord;
                s.nearestDistance = -1.0;
                continue;
            }
            // Too close to tell by the chords: the distances decide, and
            // only a strictly smaller one replaces the best point.
            if (s.nearestDistance < 0.0)
                s.nearestDistance = squared(Geometry::geoDistanceInCM(
                    s.query, s.nearestPosition < 0 ? (*coordinates)[0] : point(s.nearestPosition)));
            const double distance = squared(Geometry::geoDistanceInCM(s.query, point(k)));
            if (distance < s.nearestDistance) {
                s.nearestPosition = k;
                s.nearestChord = chord;
                s.nearestDistance = distance;
            }
        }
    }

    // p clamped into the lower (a) and the upper (b) child's cell, with the
    // sines and cosines of the coordinate that changes.
    Trigonometry clampedIntoLower(int nodeIndex, const SearchNode& node,
                                  const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] <= node.lowerMaxBelow || p[t] <= state.nodes[nodeIndex].lowerMax)
            return p;
        return p.movedTo(t, state.nodes[nodeIndex].lowerMax,
                         splitTrigonometry[nodeIndex].cosLowerMax,
                         splitTrigonometry[nodeIndex].sinLowerMax);
    }

    Trigonometry clampedIntoUpper(int nodeIndex, const SearchNode& node,
                                  const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] >= node.upperMinAbove || p[t] >= state.nodes[nodeIndex].upperMin)
            return p;
        return p.movedTo(t, state.nodes[nodeIndex].upperMin,
                         splitTrigonometry[nodeIndex].cosUpperMin,
                         splitTrigonometry[nodeIndex].sinUpperMin);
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
                searchLevel(nodeIndex, state.queryTrigonometry, beginIndex, endIndex, visit);
                break;
            }
            const int middle = node.splitIndex();
            const bool lower = side == lowerSide;
            if (mayHoldNearer(lower ? node.upperBox : node.lowerBox)) {
                prefetchChild(nodeIndex, node, !lower, beginIndex);
                deferred[count++] = {nodeIndex, side, beginIndex, endIndex};
            }
            const int nearChild = lower ? nodeIndex + 1 : node.upperChild;
            const bool nearLeaf = node.isLeaf(lower);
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
                enterChild(d.parent, node, lower, state.queryTrigonometry, d.beginIndex, d.endIndex,
                           visit);
        }
    }

    // Enters the lower or the upper child of an inner node that owns the
    // positions [beginIndex, endIndex), with p clamped into the child's cell.
    template <typename VISITOR>
    void enterChild(int nodeIndex, const SearchNode& node, bool lower, const Trigonometry& p,
                    int beginIndex, int endIndex, VISITOR& visit) const {
        if (lower) {
            enter(nodeIndex + 1, node.isLeaf(true), beginIndex, node.splitIndex(),
                  clampedIntoLower(nodeIndex, node, p), visit);
        } else {
            enter(node.upperChild, node.isLeaf(false), node.splitIndex(), endIndex,
                  clampedIntoUpper(nodeIndex, node, p), visit);
        }
    }

    // The other child's node or leaf range and the exact split values are
    // loaded while the first child is searched.
    void prefetchChild(int nodeIndex, const SearchNode& node, bool lower, int beginIndex) const {
        if (lower)
            prefetch(nodeIndex + 1, node.isLeaf(true), beginIndex);
        else
            prefetch(node.upperChild, node.isLeaf(false), node.splitIndex());
        __builtin_prefetch(&state.nodes[nodeIndex]);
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
        const int side = p.latitude == state.query.latitude && p.longitude == state.query.longitude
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

    const std::vector<Geometry::Point>* coordinates = nullptr;
    int coordinateCount = 0;
    Geometry::Rectangle boundingBox;
    bool rootIsLeaf = true;
    // Unit vectors of the points in the order of the tree's indices, so that
    // a leaf reads its points' vectors in one run.
    std::vector<PositionVector> positionVectors;
    // One per node of the tree; those of leaves are never read.
    std::vector<SearchNode> searchNodes;
    std::vector<SplitTrigonometry> splitTrigonometry;
    Geometry::UnitVector firstPointVector;
    mutable SearchState state;
};
