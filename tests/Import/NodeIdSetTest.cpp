/*
 * Checks a set of 64-bit ids that is filled, frozen and then asked for each member's rank, a
 * number below the set's size. The same ids go into a std::set, which supplies the members to look
 * up and tells which random ids are absent. Inserts come before freeze(), and size() and find()
 * are called after it.
 */
#include "Import/NodeIdSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Against std::set: dense runs, ids far apart (beyond a 32-bit range and
// up to the ends of the 64-bit one), negative ids, duplicates, block borders.
TEST(NodeIdSet, RanksNumberTheMembers) {
    std::mt19937_64 random(7);
    std::vector<std::int64_t> ids = {0,
                                     1,
                                     4095,
                                     4096,
                                     4097,
                                     -1,
                                     -2048,
                                     -2049,
                                     INT64_C(1) << 40,
                                     (INT64_C(1) << 40) + 3,
                                     INT64_MAX - 1,
                                     INT64_MIN + 1};
    for (std::int64_t id = 1000000; id < 1003000; ++id)
        ids.push_back(id);
    // These span -1000 to 2^33 - 1001, across zero and the 32-bit limit.
    for (int i = 0; i < 20000; ++i)
        ids.push_back(static_cast<std::int64_t>(random() % (std::uint64_t{1} << 33)) - 1000);
    for (int i = 0; i < 5000; ++i)
        ids.push_back(ids[random() % ids.size()]);

    Import::NodeIdSet set;
    std::set<std::int64_t> reference;
    for (std::int64_t id : ids) {
        set.insert(id);
        reference.insert(id);
    }
    set.freeze();
    // A repeated id counts once, as in std::set.
    ASSERT_EQ(set.size(), reference.size());

    // One rank per member, below size() and not taken before, means the ranks fill 0 to size() - 1
    // without a gap.
    std::vector<bool> rankTaken(set.size(), false);
    std::uint32_t previousRank = 0;
    bool first = true;
    for (std::int64_t id : reference) {
        const std::uint32_t rank = set.find(id);
        ASSERT_LT(rank, set.size()) << id;
        ASSERT_FALSE(rankTaken[rank]) << id;
        rankTaken[rank] = true;
        // Among non-negative ids, ranks follow the ids.
        if (id >= 0) {
            if (!first) {
                ASSERT_GT(rank, previousRank) << id;
            }
            previousRank = rank;
            first = false;
        }
    }
    // The range is twice as wide as the one inserted, so about half the probes lie above it.
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t id =
            static_cast<std::int64_t>(random() % (std::uint64_t{1} << 34)) - 5000;
        if (reference.count(id) == 0) {
            ASSERT_EQ(set.find(id), Import::NodeIdSet::notFound) << id;
        }
    }
    // Close neighbours of members, such as 2 beside 1, and both ends of the 64-bit range.
    for (std::int64_t id :
         {std::int64_t{2}, std::int64_t{-3}, INT64_MAX, INT64_MIN, (INT64_C(1) << 40) + 1})
        EXPECT_EQ(set.find(id), Import::NodeIdSet::notFound) << id;
}

TEST(NodeIdSet, Empty) {
    Import::NodeIdSet set;
    set.freeze();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.find(0), Import::NodeIdSet::notFound);
    EXPECT_EQ(set.find(INT64_MAX), Import::NodeIdSet::notFound);
}

} // namespace
