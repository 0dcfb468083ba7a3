#include "Routing/ContractionHierarchy/WitnessSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Routing::WitnessSearch;

struct Edge {
    std::uint32_t other;
    std::uint32_t weight;
};

// 0 is the source and 1 the node being contracted; 2 to 6 are the targets:
//   0 -> 2 (5)                   direct, short
//   0 -> 3 (9)                   direct, longer than any bound to 3
//   0 -> 1 -> 4, 0 -> 1 -> 5     only through the avoided node
//   0 -> 7 -> 6 (2 + 2)          two arcs
//   0 -> 8 -> 5 (1 + 1)          through a node marked as contracted
const std::vector<std::vector<Edge>> lists = {
    {{1, 1}, {2, 5}, {3, 9}, {7, 2}, {8, 1}}, // 0
    {{4, 1}, {5, 1}},                         // 1
    {},
    {},
    {},
    {},
    {},       // 2-6
    {{6, 2}}, // 7
    {{5, 1}}, // 8
};
const std::vector<std::uint8_t> contracted = {0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(WitnessSearchTest, FindsWitnessesWithinTheirBoundsOnly) {
    struct Case {
        const char* name;
        std::uint32_t target;
        std::uint32_t bound;
        std::uint32_t settledLimit;
        bool witnessed;
    };
    const std::vector<Case> cases = {
        // Reached within its bound by relaxing the source's arcs: no node
        // beyond the source needs to be settled.
        {"a direct arc within the bound", 2, 5, 1, true},
        {"a direct arc beyond the bound", 3, 8, 1000, false},
        {"a path through the avoided node only", 4, 100, 1000, false},
        {"a path through a contracted node only", 5, 100, 1000, false},
        {"two arcs within the bound", 6, 4, 1000, true},
        {"two arcs one beyond the bound", 6, 3, 1000, false},
        {"two arcs, the settled limit too low", 6, 4, 1, false},
    };
    WitnessSearch search;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<WitnessSearch::Target> targets = {{test.target, test.bound}};
        search.run(lists, contracted, 0, 1, targets, test.settledLimit, WitnessSearch::infinity);
        EXPECT_EQ(search.distanceTo(test.target) <= test.bound, test.witnessed)
            << search.distanceTo(test.target);
    }
}

// All targets at once, as a contraction asks: each is decided by its own
// bound, a witnessed one whatever the others need, in the hashed state and
// in the dense numbering alike.
TEST(WitnessSearchTest, DecidesEachOfManyTargetsByItsOwnBound) {
    std::vector<std::uint32_t> index(lists.size()), node(lists.size());
    // Numbered backwards, so that an index is never the node's id.
    const auto last = static_cast<std::uint32_t>(lists.size() - 1);
    for (std::uint32_t i = 0; i <= last; ++i) {
        index[i] = last - i;
        node[last - i] = i;
    }
    for (const bool dense : {false, true}) {
        SCOPED_TRACE(dense ? "dense" : "hashed");
        WitnessSearch search;
        if (dense)
            search.useDenseNumbering(&index, &node);
        for (int repeat = 0; repeat < 2; ++repeat) {
            std::vector<WitnessSearch::Target> targets = {{2, 5},   {3, 8}, {4, 100},
                                                          {5, 100}, {6, 4}, {2, 6}};
            search.run(lists, contracted, 0, 1, targets, 1000, WitnessSearch::infinity);
            EXPECT_EQ(search.distanceTo(2), 5u);
            EXPECT_GT(search.distanceTo(3), 8u);
            EXPECT_EQ(search.distanceTo(4), WitnessSearch::infinity);
            EXPECT_EQ(search.distanceTo(5), WitnessSearch::infinity);
            EXPECT_EQ(search.distanceTo(6), 4u);
        }
    }
}

} // namespace
