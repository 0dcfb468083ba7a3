#pragma once

#include "DataStructures/Geometry/ChordBounds.h"

namespace Geometry {

// What the search reads of an inner node of the coordinate tree, in one
// cache line: the boxes of both children, where the points split, which
// children are leaves (a leaf's range then follows from its parent's, so a
// leaf has no record) and the split values as floats on the safe side, which
// tell without the exact values in the tree's nodes whether the clamped
// query stays. Children are numbered among the inner nodes only.
struct alignas(64) SearchNode {
    VectorBox lowerBox;
    VectorBox upperBox;
    int upperChild = 0; // the lower child, if inner, follows its parent
    unsigned int split = 0;
    float lowerMaxBelow = 0.0f; // not above lowerMax
    float upperMinAbove = 0.0f; // not below upperMin

    static constexpr unsigned int lowerIsLeaf = 2;
    static constexpr unsigned int upperIsLeaf = 4;
    // Positions in the tree's indices below this fit into `split`.
    static constexpr int positionLimit = 1 << 28;

    SearchNode() = default;
    SearchNode(const VectorBox& lowerBox, const VectorBox& upperBox, int upperChild, int dimension,
               bool lowerLeaf, bool upperLeaf, int splitIndex, double lowerMax, double upperMin)
        : lowerBox(lowerBox), upperBox(upperBox), upperChild(upperChild),
          split(static_cast<unsigned int>(dimension) | (lowerLeaf ? lowerIsLeaf : 0) |
                (upperLeaf ? upperIsLeaf : 0) | (static_cast<unsigned int>(splitIndex) << 3)),
          lowerMaxBelow(floatBelow(lowerMax)), upperMinAbove(floatAbove(upperMin)) {}

    int dimension() const { return static_cast<int>(split & 1); }
    bool isLeaf(bool lower) const { return (split & (lower ? lowerIsLeaf : upperIsLeaf)) != 0; }
    // Position in the tree's indices where the upper child's range begins.
    int splitIndex() const { return static_cast<int>(split >> 3); }
};

static_assert(sizeof(SearchNode) == 64, "A search node fills one cache line");

} // namespace Geometry
