#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/UnitVector.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/Selection.h"

namespace Geometry {

// A balanced 3-d tree over the points' unit vectors that finds every point
// at the least great-circle distance from a query. On the sphere, chord
// length orders points exactly as great-circle distance does, and boxes in
// 3-d have no poles or date line to work around, so the search visits far
// fewer cells than one over latitude and longitude. Vectors are kept in
// fixed point, 12 bytes, in the tree's order next to the point's index; a
// squared chord is trusted only where it is clear of the others by more than
// the rounding of all the arithmetic involved, and otherwise the distances
// themselves are compared, so the answer is that of a search by
// geoDistanceInCM.
//
// The tree is implicit: node k has the children 2k and 2k + 1, every range
// halves at its middle, and all leaves are on one level; a node keeps only
// its split dimension and the extreme coordinates of its two halves.
//
// A query writes the search state, so one tree serves one query at a time.
class VectorTree {
public:
    static constexpr int defaultLeafSize = 12;

    VectorTree() = default;

    VectorTree(const std::vector<Point>& coordinates, int leafSize = defaultLeafSize)
        : coordinates(&coordinates) {
        const std::size_t count = coordinates.size();
        ORVANE_ASSERT(count > 0 && count <= static_cast<std::size_t>(maxPoints),
                      "A vector tree holds 1 to " << maxPoints << " points, not " << count << "!");
        ORVANE_ASSERT(leafSize >= 1, "Leaf size " << leafSize << " is below 1!");
        while (((count - 1) >> levels) + 1 > static_cast<std::size_t>(leafSize))
            ++levels;
        entries.resize(count);
        // Each thread's block of points extends a box of its own, merged
        // into the root's afterwards.
        const unsigned threads = count >= parallelRange ? Parallel::defaultThreads() : 1u;
        // A cache line each: the threads write them for every point.
        struct alignas(64) ThreadBox {
            Box box = emptyBox();
        };
        std::vector<ThreadBox> boxes(threads);
        Parallel::forEachIndex(
            count,
            [&](unsigned thread, std::size_t i) {
                const FixedUnitVector v = fixedUnitVector(coordinates[i]);
                entries[i] = {v, static_cast<int>(i)};
                extend(boxes[thread].box, v);
            },
            threads);
        firstVector = entries[0].vector;
        rootBox = emptyBox();
        for (const ThreadBox& part : boxes) {
            const Box& box = part.box;
            for (int d = 0; d < 3; ++d) {
                rootBox.min[d] = std::min(rootBox.min[d], box.min[d]);
                rootBox.max[d] = std::max(rootBox.max[d], box.max[d]);
            }
        }
        splits.resize(std::size_t(1) << levels);
        const int parallelLevels = Parallel::sideBySideLevels();
        divide(1, 0, 0, static_cast<int>(count), rootBox, parallelLevels);
    }

    // A point at the least squared geoDistanceInCM from q; `ties` receives
    // the other points at that distance (none where the answer is point 0,
    // which a search starts from and so reaches first). `distanceInCm`, if
    // given, receives the great-circle distance to it from the chord the
    // search measured (within 0.6 cm: the points' vectors are fixed point).
    int nearest(const Point& q, std::vector<int>& ties, double* distanceInCm = nullptr) const {
        const PointTrigonometry trigonometry(q);
        const UnitVector u = trigonometry.unitVector();
        state.query = q;
        state.u[0] = u.x;
        state.u[1] = u.y;
        state.u[2] = u.z;
        state.ties = &ties;
        ties.clear();
        state.bestDistance = -1.0;
        setBest(0, chordSquared(firstVector));
        double gaps[3];
        double bound = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double low = rootBox.min[d] * unit;
            const double high = rootBox.max[d] * unit;
            const double gap = state.u[d] - std::clamp(state.u[d], low, high);
            gaps[d] = gap * gap;
            bound += gaps[d];
        }
        if (bound <= state.pruneChord)
            search(1, 0, 0, static_cast<int>(entries.size()), bound, gaps);
        if (state.best == 0)
            ties.clear();
        if (distanceInCm != nullptr)
            *distanceInCm =
                2.0 * earthRadiusInCM * std::asin(std::min(1.0, std::sqrt(state.bestChord) / 2.0));
        return state.best;
    }

    // Moves the tree's arrays out of what fork() copies; they never change
    // after construction.
    void shareWithChildren() const {
        PageSharing::shareWithChildren(entries);
        PageSharing::shareWithChildren(splits);
    }

private:
    // A unit vector in fixed point: 2^30 to the unit, so a component is off
    // by at most 2^-31 and the vector by at most sqrt(3) 2^-31.
    struct FixedUnitVector {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
    };

    struct Entry {
        FixedUnitVector vector;
        int index;
    };

    struct Split {
        std::int32_t lowerMax = 0;
        std::int32_t upperMin = 0;
        std::int32_t dimension = 0;
    };

    struct Box {
        std::int32_t min[3];
        std::int32_t max[3];
    };

    static constexpr int maxPoints = 0x7fffffff;
    static constexpr double unit = 1.0 / (1 << 30);
    // How far a vector from fixedUnitVector and a query's vector from
    // PointTrigonometry may be from the exact unit vectors, together, with
    // room for the rounding of a chord's arithmetic.
    static constexpr double vectorError = 8.1e-10;
    // Exact squared chords this far apart give strictly ordered squared
    // distances: geoDistanceInCM's cosine is off by a few 1e-16, and acos,
    // the scaling and the squaring keep cosines more than 2e-15 apart in
    // order; half this chord difference is the difference of cosines.
    static constexpr double chordTolerance = 1e-13;
    // The rounding of a cell's bound, summed and corrected level by level.
    static constexpr double boundError = 5e-14;
    static constexpr int parallelRange = 1 << 12;

    static FixedUnitVector fixedUnitVector(const Point& point) {
        const UnitVector v = PointTrigonometry(point).unitVector();
        return {static_cast<std::int32_t>(std::lrint(v.x * (1 << 30))),
                static_cast<std::int32_t>(std::lrint(v.y * (1 << 30))),
                static_cast<std::int32_t>(std::lrint(v.z * (1 << 30)))};
    }

    double chordSquared(const FixedUnitVector& v) const {
        const double dx = state.u[0] - v.x * unit;
        const double dy = state.u[1] - v.y * unit;
        const double dz = state.u[2] - v.z * unit;
        return dx * dx + dy * dy + dz * dz;
    }

    static Box emptyBox() {
        const std::int32_t high = 1 << 30;
        return {{high, high, high}, {-high, -high, -high}};
    }

    static void extend(Box& box, const FixedUnitVector& v) {
        box.min[0] = std::min(box.min[0], v.x);
        box.max[0] = std::max(box.max[0], v.x);
        box.min[1] = std::min(box.min[1], v.y);
        box.max[1] = std::max(box.max[1], v.y);
        box.min[2] = std::min(box.min[2], v.z);
        box.max[2] = std::max(box.max[2], v.z);
    }

    static std::int32_t coordinate(const FixedUnitVector& v, int dimension) {
        return dimension == 0 ? v.x : dimension == 1 ? v.y : v.z;
    }

    // Puts the entry of rank `middle` along dimension D in its place, the
    // ones below it before, the others after.
    template <int D> void select(int begin, int middle, int end) {
        Entry* first = entries.data();
        Selection::select(first + begin, first + end, first + middle,
                          [](const Entry& a, const Entry& b) {
                              return coordinate(a.vector, D) < coordinate(b.vector, D);
                          });
    }

    // Splits the range of node k, at `level`, at its middle along the widest
    // dimension of its cell (ties: the first): the root's box of all points,
    // cut at the split values on the way down. The upper half's subtree is
    // built on a thread of its own for `parallelLevels` more levels.
    void divide(std::size_t k, int level, int begin, int end, const Box& cell, int parallelLevels) {
        if (level == levels)
            return;
        int dimension = 0;
        for (int d = 1; d < 3; ++d) {
            if (std::int64_t(cell.max[d]) - cell.min[d] >
                std::int64_t(cell.max[dimension]) - cell.min[dimension])
                dimension = d;
        }
        const int middle = begin + (end - begin) / 2;
        if (dimension == 0)
            select<0>(begin, middle, end);
        else if (dimension == 1)
            select<1>(begin, middle, end);
        else
            select<2>(begin, middle, end);
        std::int32_t lowerMax = coordinate(entries[begin].vector, dimension);
        for (int i = begin + 1; i < middle; ++i)
            lowerMax = std::max(lowerMax, coordinate(entries[i].vector, dimension));
        const std::int32_t upperMin = coordinate(entries[middle].vector, dimension);
        splits[k] = {lowerMax, upperMin, dimension};
        Box lower = cell;
        lower.max[dimension] = lowerMax;
        Box upper = cell;
        upper.min[dimension] = upperMin;
        if (parallelLevels > 0 && end - begin >= parallelRange) {
            std::thread upperBuild(
                [&] { divide(2 * k + 1, level + 1, middle, end, upper, parallelLevels - 1); });
            divide(2 * k, level + 1, begin, middle, lower, parallelLevels - 1);
            upperBuild.join();
        } else {
            divide(2 * k, level + 1, begin, middle, lower, 0);
            divide(2 * k + 1, level + 1, middle, end, upper, 0);
        }
    }

    // Enters node k with `bound`, the sum of `gaps`: the squared distances
    // along each dimension from the query to the node's cell.
    void search(std::size_t k, int level, int begin, int end, double bound, double gaps[3]) const {
        if (level == levels) {
            scanLeaf(begin, end);
            return;
        }
        const Split& split = splits[k];
        const int d = split.dimension;
        const double q = state.u[d];
        const double belowLower = q - split.lowerMax * unit;
        const double belowUpper = q - split.upperMin * unit;
        const int middle = begin + (end - begin) / 2;
        // The far half's cell starts at its extreme coordinate, at least as
        // far along d as the node's own cell.
        double cut;
        std::size_t far;
        int farBegin;
        int farEnd;
        if (belowLower + belowUpper < 0.0) {
            search(2 * k, level + 1, begin, middle, bound, gaps);
            cut = belowUpper * belowUpper;
            far = 2 * k + 1;
            farBegin = middle;
            farEnd = end;
        } else {
            search(2 * k + 1, level + 1, middle, end, bound, gaps);
            cut = belowLower * belowLower;
            far = 2 * k;
            farBegin = begin;
            farEnd = middle;
        }
        const double saved = gaps[d];
        const double farBound = bound - saved + cut;
        if (farBound <= state.pruneChord) {
            gaps[d] = cut;
            search(far, level + 1, farBegin, farEnd, farBound, gaps);
            gaps[d] = saved;
        }
    }

    void scanLeaf(int begin, int end) const {
        for (int i = begin; i < end; ++i) {
            const double chord = chordSquared(entries[i].vector);
            if (chord <= state.farChord)
                consider(entries[i].index, chord);
        }
    }

    // A point not clearly farther than the best one. Point 0 is the first
    // best: once another replaces it, it is farther than every later best.
    void consider(int index, double chord) const {
        if (index == 0)
            return;
        if (chord < state.nearChord) {
            state.ties->clear();
            state.bestDistance = -1.0;
            setBest(index, chord);
            return;
        }
        if (state.bestDistance < 0.0)
            state.bestDistance = squaredDistance(state.best);
        const double distance = squaredDistance(index);
        if (distance < state.bestDistance) {
            state.ties->clear();
            state.bestDistance = distance;
            setBest(index, chord);
        } else if (distance == state.bestDistance) {
            state.ties->push_back(index);
        }
    }

    double squaredDistance(int index) const {
        const double distance = geoDistanceInCM(state.query, (*coordinates)[index]);
        return distance * distance;
    }

    // The best point and the squared chords beyond which a point is clearly
    // farther, below which clearly nearer. The exact squared chord of a point
    // whose computed chord is c lies within (sqrt(c) -+ vectorError)^2.
    void setBest(int index, double chord) const {
        state.best = index;
        state.bestChord = chord;
        const double root = std::sqrt(chord);
        const double highest = square(root + vectorError);
        state.farChord =
            square(std::sqrt(highest + chordTolerance) + vectorError) * (1.0 + 1e-14) + 1e-300;
        state.pruneChord = state.farChord + boundError;
        const double lowest = root > vectorError ? square(root - vectorError) : 0.0;
        const double margin = lowest - chordTolerance;
        state.nearChord = margin > 0.0 && std::sqrt(margin) > vectorError
                              ? square(std::sqrt(margin) - vectorError) * (1.0 - 1e-14)
                              : -1.0;
    }

    static double square(double value) { return value * value; }

    struct State {
        Point query;
        double u[3] = {0.0, 0.0, 0.0};
        std::vector<int>* ties = nullptr;
        int best = 0;
        double bestChord = 0.0;     // squared, of the unit vectors
        double bestDistance = -1.0; // squared; below 0 while not computed
        double farChord = 0.0;
        double nearChord = 0.0;
        double pruneChord = 0.0;
    };

    const std::vector<Point>* coordinates = nullptr;
    int levels = 0;
    std::vector<Entry> entries;
    std::vector<Split> splits;
    FixedUnitVector firstVector;
    Box rootBox{};
    mutable State state;
};

} // namespace Geometry
