/*
 * Exercises an array indexed by id in which every entry can be forgotten in one call, after which
 * old ids read as absent.
 */
#include "Routing/TimestampedArray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(TimestampedArrayTest, ResetForgetsEveryValueSetBefore) {
    Routing::TimestampedArray<std::uint32_t> values(100);
    for (std::uint32_t id = 0; id < 100; ++id)
        EXPECT_FALSE(values.contains(id)) << id;
    values.set(3, 30);
    values.set(99, 990);
    values.set(3, 31);
    EXPECT_TRUE(values.contains(3));
    EXPECT_EQ(values[3], 31u);
    ASSERT_NE(values.find(99), nullptr);
    EXPECT_EQ(*values.find(99), 990u);
    EXPECT_EQ(values.find(4), nullptr);

    values.reset();
    EXPECT_FALSE(values.contains(3));
    EXPECT_FALSE(values.contains(99));
    EXPECT_EQ(values.find(3), nullptr);
    // Zero is a value like any other: presence is tracked apart from what is stored.
    values.set(4, 0);
    EXPECT_TRUE(values.contains(4));
    EXPECT_EQ(values[4], 0u);
    EXPECT_FALSE(values.contains(3));
}

} // namespace
