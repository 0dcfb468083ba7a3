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
#include "Utilities/ParallelFor.h"

// The nearest-point search over a coordinate tree of NODEs, on the tree's
// cells but in its own layout: the points' unit vectors in the order of the
// tree's indices, and for each inner node only (numbered apart, in the same
// pre-order) a 64-byte SearchNode with the vector boxes of its children and
// the sines and cosines of the split values. Leaves need no record: their
// ranges follow from their parents'. It compares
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
        ownIndices = &indices;
    }

    // Index of a data point nearest to the query; among points at equal
    // distance the first one reached wins, point 0 against all others.
    // `nodes` are those the search was built from; `visit` learns the index
    // of every node the search enters.
    template <typename VISITOR>
    int getNearestNeighbor(const std::vector<NODE>& nodes, const Geometry::Point& q,
                           VISITOR&& visit) const {
        return getNearestNeighbor(nodes, *ownIndices, q, visit);
    }

    int getNearestNeighbor(const std::vector<NODE>& nodes, const Geometry::Point& q) const {
        return getNearestNeighbor(nodes, q, [](int) {});
    }

    // The same with the tree's indices given, for a tree that may have been
    // moved since the search was built.
    // The nodes are not read: the search keeps copies of their split values.
    template <typename VISITOR>
    int getNearestNeighbor(const std::vector<NODE>& /*nodes*/, const std::vector<int>& indices,
                           const Geometry::Point& q, VISITOR&& visit) const {
        state.indices = indices.data();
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
            enter(0, 0, rootIsLeaf, 0, coordinateCount,
                  atQuery ? state.queryTrigonometry : Geometry::PointTrigonometry(p), visit);
        }
        return state.nearestPosition >= 0 ? state.indices[state.nearestPosition] : 0;
    }

    // Moves the search's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(vectors);
        PageSharing::shareWithChildren(searchNodes);
        PageSharing::shareWithChildren(splitTrigonometry);
        PageSharing::shareWithChildren(treePlaces);
    }

private:
    using Trigonometry = Geometry::PointTrigonometry;
    using SearchNode = Geometry::SearchNode;
    using VectorBox = Geometry::VectorBox;

    static double squared(double value) { return value * value; }

    // An inner node's exact split values with their sines and cosines, for
    // the query clamped to them; a copy, so that a query reads one record
    // where it would read a record and then the tree's node.
    struct SplitTrigonometry {
        double cosLowerMax = 1.0;
        double sinLowerMax = 0.0;
        double cosUpperMin = 1.0;
        double sinUpperMin = 0.0;
        double lowerMax = 0.0;
        double upperMin = 0.0;
    };

    // Where an inner node and its upper child stand among the tree's nodes,
    // for the visitor.
    struct TreePlace {
        int node = 0;
        int upperNode = 0;
    };

    // What one query writes. The squared distance of the best point is
    // computed only when a near tie needs it (-1 until then); its squared
    // chord always.
    struct SearchState {
        // The tree's indices.
        const int* indices = nullptr;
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
        vectors.resize(indices.size());
        Parallel::forEachIndex(indices.size(), [&](unsigned, std::size_t k) {
            vectors[k] = Trigonometry(orderedPoints[k]).unitVector();
        });
        firstPointVector = Trigonometry((*coordinates)[0]).unitVector();

        // Inner nodes in the tree's pre-order: an inner lower child follows
        // its parent here too.
        std::vector<int> inner(nodes.size(), -1);
        int innerCount = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (!nodes[n].isLeaf())
                inner[n] = innerCount++;
        }
        searchNodes.resize(innerCount);
        splitTrigonometry.resize(innerCount);
        treePlaces.resize(innerCount);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (inner[n] >= 0)
                treePlaces[inner[n]].node = static_cast<int>(n);
        }
        const auto unionOf = [](const VectorBox& a, const VectorBox& b) {
            VectorBox box;
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(a.min[i], b.min[i]);
                box.max[i] = std::max(a.max[i], b.max[i]);
            }
            return box;
        };
        const auto leafBox = [&](const NODE& leaf) {
            double low[3] = {INFINITY, INFINITY, INFINITY};
            double high[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (int k = leaf.beginIndex(); k < leaf.endIndex; ++k) {
                const double v[3] = {vectors[k].x, vectors[k].y, vectors[k].z};
                for (int i = 0; i < 3; ++i) {
                    low[i] = std::min(low[i], v[i]);
                    high[i] = std::max(high[i], v[i]);
                }
            }
            VectorBox box;
            for (int i = 0; i < 3; ++i) {
                box.min[i] = Geometry::floatBelow(low[i]);
                box.max[i] = Geometry::floatAbove(high[i]);
            }
            return box;
        };
        // Each record on its own, side by side: the boxes of leaf children,
        // where the upper child's range begins (at its leftmost leaf), the
        // sines and cosines. Boxes of inner children follow below.
        Parallel::forEachIndex(searchNodes.size(), [&](unsigned, std::size_t i) {
            SplitTrigonometry& split = splitTrigonometry[i];
            TreePlace& place = treePlaces[i];
            const NODE& node = nodes[place.node];
            const NODE& lower = nodes[node.lowerChild];
            const NODE& upper = nodes[node.upperChild];
            place.upperNode = node.upperChild;
            int leftmost = node.upperChild;
            while (!nodes[leftmost].isLeaf())
                leftmost = nodes[leftmost].lowerChild;
            searchNodes[i] = SearchNode(lower.isLeaf() ? leafBox(lower) : VectorBox(),
                                        upper.isLeaf() ? leafBox(upper) : VectorBox(),
                                        std::max(inner[node.upperChild], 0), node.dimension(),
                                        lower.isLeaf(), upper.isLeaf(),
                                        nodes[leftmost].beginIndex(), node.lowerMax, node.upperMin);
            split.lowerMax = node.lowerMax;
            split.upperMin = node.upperMin;
            split.cosLowerMax = std::cos(Geometry::degreesToRadians(node.lowerMax));
            split.sinLowerMax = std::sin(Geometry::degreesToRadians(node.lowerMax));
            split.cosUpperMin = std::cos(Geometry::degreesToRadians(node.upperMin));
            split.sinUpperMin = std::sin(Geometry::degreesToRadians(node.upperMin));
        });
        // Children come after their parent, so a backward pass meets them
        // first.
        for (int i = innerCount - 1; i >= 0; --i) {
            SearchNode& record = searchNodes[i];
            if (!record.isLeaf(true))
                record.lowerBox = unionOf(searchNodes[i + 1].lowerBox, searchNodes[i + 1].upperBox);
            if (!record.isLeaf(false)) {
                const SearchNode& upper = searchNodes[record.upperChild];
                record.upperBox = unionOf(upper.lowerBox, upper.upperBox);
            }
        }
    }

    bool isInnerNode(int inner) const {
        return inner >= 0 && inner < static_cast<int>(searchNodes.size());
    }

    const Geometry::Point& point(int position) const {
        return (*coordinates)[state.indices[position]];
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
    bool lowerChildFirst(int inner, const SearchNode& node, const Trigonometry& p) const {
        const Trigonometry a = clampedIntoLower(inner, node, p);
        const Trigonometry b = clampedIntoUpper(inner, node, p);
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
            const double chord = Geometry::chordSquared(s.queryVector, vectors[k]);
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
    Trigonometry clampedIntoLower(int inner, const SearchNode& node, const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] <= node.lowerMaxBelow)
            return p;
        const SplitTrigonometry& split = splitTrigonometry[inner];
        const double lowerMax = split.lowerMax;
        if (p[t] <= lowerMax)
            return p;
        return p.movedTo(t, lowerMax, split.cosLowerMax, split.sinLowerMax);
    }

    Trigonometry clampedIntoUpper(int inner, const SearchNode& node, const Trigonometry& p) const {
        const int t = node.dimension();
        if (p[t] >= node.upperMinAbove)
            return p;
        const SplitTrigonometry& split = splitTrigonometry[inner];
        const double upperMin = split.upperMin;
        if (p[t] >= upperMin)
            return p;
        return p.movedTo(t, upperMin, split.cosUpperMin, split.sinUpperMin);
    }

    [[noreturn]] __attribute__((noinline, cold)) void notANode(int inner) const {
        ORVANE_ASSERT(isInnerNode(inner), "Index = " << inner << " is not an inner node!");
        std::abort();
    }

    // Enters a child, `node` in the tree and `inner` among the inner nodes:
    // a leaf is scanned at once, an inner node searched.
    template <typename VISITOR>
    void enter(int inner, int node, bool isLeaf, int beginIndex, int endIndex,
               const Trigonometry& p, VISITOR& visit) const {
        visit(node);
        if (isLeaf) {
            scanLeaf(beginIndex, endIndex);
            return;
        }
        if (!isInnerNode(inner))
            notANode(inner);
        searchLevel(inner, p, beginIndex, endIndex, visit);
    }

    // The node's or the range's data is loaded while other work goes on.
    void prefetch(int inner, bool isLeaf, int beginIndex) const {
        if (isLeaf)
            __builtin_prefetch(&vectors[beginIndex]);
        else
            __builtin_prefetch(&searchNodes[inner]);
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
        int inner = 0;
        int beginIndex = 0;
        int endIndex = coordinateCount;
        for (;;) {
            const SearchNode& node = searchNodes[inner];
            const int side = nearSideOfQuery(node);
            if (side == undecided || count == capacity) {
                searchLevel(inner, state.queryTrigonometry, beginIndex, endIndex, visit);
                break;
            }
            const int middle = node.splitIndex();
            const bool lower = side == lowerSide;
            if (mayHoldNearer(lower ? node.upperBox : node.lowerBox)) {
                prefetchChild(inner, node, !lower, beginIndex);
                deferred[count++] = {inner, side, beginIndex, endIndex};
            }
            const int nearChild = lower ? inner + 1 : node.upperChild;
            const bool nearLeaf = node.isLeaf(lower);
            if (lower)
                endIndex = middle;
            else
                beginIndex = middle;
            const TreePlace& place = treePlaces[inner];
            visit(lower ? place.node + 1 : place.upperNode);
            if (nearLeaf) {
                scanLeaf(beginIndex, endIndex);
                break;
            }
            if (!isInnerNode(nearChild))
                notANode(nearChild);
            inner = nearChild;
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
    void enterChild(int inner, const SearchNode& node, bool lower, const Trigonometry& p,
                    int beginIndex, int endIndex, VISITOR& visit) const {
        const TreePlace& place = treePlaces[inner];
        if (lower) {
            enter(inner + 1, place.node + 1, node.isLeaf(true), beginIndex, node.splitIndex(),
                  clampedIntoLower(inner, node, p), visit);
        } else {
            enter(node.upperChild, place.upperNode, node.isLeaf(false), node.splitIndex(), endIndex,
                  clampedIntoUpper(inner, node, p), visit);
        }
    }

    // The other child's node or leaf range and the exact split values are
    // loaded while the first child is searched.
    void prefetchChild(int inner, const SearchNode& node, bool lower, int beginIndex) const {
        if (lower)
            prefetch(inner + 1, node.isLeaf(true), beginIndex);
        else
            prefetch(node.upperChild, node.isLeaf(false), node.splitIndex());
        // A record may cross into the next cache line.
        const char* split = reinterpret_cast<const char*>(&splitTrigonometry[inner]);
        __builtin_prefetch(split);
        __builtin_prefetch(split + sizeof(SplitTrigonometry) - 1);
    }

    // p is the query clamped into the cell of the inner node, which owns the
    // positions [beginIndex, endIndex). Where both children may hold a nearer
    // point, the one nearer by the distance to the query clamped into its
    // cell comes first (ties: the upper one); a child whose points are all
    // strictly farther than a point seen is skipped. While the search stays
    // at the query itself, the child that holds it comes first and is
    // entered without testing its box.
    template <typename VISITOR>
    void searchLevel(int inner, const Trigonometry& p, int beginIndex, int endIndex,
                     VISITOR& visit) const {
        const SearchNode& node = searchNodes[inner];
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
                    enterChild(inner, node, lowerOpen, p, beginIndex, endIndex, visit);
                return;
            }
            lowerFirst = lowerChildFirst(inner, node, p);
            secondOpen = true;
        }
        const VectorBox& secondBox = lowerFirst ? node.upperBox : node.lowerBox;
        if (secondOpen)
            prefetchChild(inner, node, !lowerFirst, beginIndex);
        enterChild(inner, node, lowerFirst, p, beginIndex, endIndex, visit);
        if (secondOpen && mayHoldNearer(secondBox))
            enterChild(inner, node, !lowerFirst, p, beginIndex, endIndex, visit);
    }

    const std::vector<Geometry::Point>* coordinates = nullptr;
    int coordinateCount = 0;
    Geometry::Rectangle boundingBox;
    bool rootIsLeaf = true;
    // The indices the search was built with.
    const std::vector<int>* ownIndices = nullptr;
    // Unit vectors of the points in the order of the tree's indices, so that
    // a leaf reads its points' vectors in one run.
    std::vector<Geometry::UnitVector> vectors;
    // One of each per inner node of the tree.
    std::vector<SearchNode> searchNodes;
    std::vector<SplitTrigonometry> splitTrigonometry;
    std::vector<TreePlace> treePlaces;
    Geometry::UnitVector firstPointVector;
    mutable SearchState state;
};
