/*
 * Runs Selection::select on random, repetitive and ordered inputs and holds each outcome against a
 * full sort. inputs() builds the same set on each run from a fixed seed. For each input and rank
 * the test checks the element at the rank, the split around it and that no value was lost or
 * added.
 */
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "Utilities/Selection.h"

namespace {

struct Input {
    std::string name;
    std::vector<int> values;
};

std::vector<Input> inputs() {
    std::mt19937 random(3);
    std::vector<Input> all;
    for (int size : {1, 2, 3, 601, 602, 5000, 200000}) {
        std::vector<int> values(size);
        for (int& value : values)
            value = static_cast<int>(random() % 1000000);
        all.push_back({"random " + std::to_string(size), values});
    }
    std::vector<int> few(100000);
    for (int& value : few)
        value = static_cast<int>(random() % 3);
    all.push_back({"three values", few});
    all.push_back({"all equal", std::vector<int>(50000, 7)});
    std::vector<int> sorted(30000);
    // Each value comes twice, from 0, 0, 1, 1 up to 14999.
    for (int i = 0; i < 30000; ++i)
        sorted[i] = i / 2;
    all.push_back({"sorted", sorted});
    all.push_back({"reversed", std::vector<int>(sorted.rbegin(), sorted.rend())});
    std::vector<int> organ = sorted;
    // The first half climbs from 0 to 7499, the second falls from 14999 to 7500.
    std::reverse(organ.begin() + organ.size() / 2, organ.end());
    all.push_back({"organ pipe", organ});
    return all;
}

// The element of each rank tried ends up in place, with nothing greater
// before it and nothing less after it, and the values are those given.
TEST(SelectionTest, PlacesTheElementOfRankK) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        std::vector<int> sorted = input.values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        // In tiny inputs the ranks coincide: a size of 2 gives 0, 0, 1, 1.
        for (std::size_t k : {std::size_t(0), n / 3, n / 2, n - 1}) {
            // A fresh copy for each rank, since select rearranges the values in place.
            std::vector<int> values = input.values;
            Selection::select(values.data(), values.data() + n, values.data() + k,
                              std::less<int>());
            ASSERT_EQ(values[k], sorted[k]) << "rank " << k;
            EXPECT_TRUE(std::all_of(values.begin(), values.begin() + k,
                                    [&](int value) { return value <= values[k]; }))
                << "rank " << k;
            EXPECT_TRUE(std::all_of(values.begin() + k, values.end(),
                                    [&](int value) { return value >= values[k]; }))
                << "rank " << k;
            std::sort(values.begin(), values.end());
            EXPECT_EQ(values, sorted) << "rank " << k;
        }
    }
}

} // namespace
