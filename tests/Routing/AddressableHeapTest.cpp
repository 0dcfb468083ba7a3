#include "Routing/AddressableHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Heap = Routing::AddressableHeap<std::uint32_t>;

TEST(AddressableHeapTest, PopsInKeyOrderAfterPushesAndDecreases) {
    Heap heap(10);
    heap.push(3, 30);
    heap.push(7, 70);
    heap.push(1, 10);
    heap.push(9, 90);
    heap.push(4, 40);
    heap.push(5, 50);
    EXPECT_FALSE(heap.pushOrDecrease(1, 11));
    EXPECT_TRUE(heap.pushOrDecrease(9, 5));
    EXPECT_TRUE(heap.pushOrDecrease(2, 20));
    heap.decreaseKey(7, 35);
    EXPECT_EQ(heap.key(7), 35u);
    EXPECT_FALSE(heap.contains(0));

    std::vector<std::uint32_t> popped;
    while (!heap.empty())
        popped.push_back(heap.pop().id);
    const std::vector<std::uint32_t> order{9, 1, 2, 3, 7, 4, 5};
    ASSERT_EQ(popped.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(popped[i], order[i]) << "at " << i;
    for (std::uint32_t id = 0; id < 10; ++id)
        EXPECT_FALSE(heap.contains(id)) << id;
}

// Random pushes, decreases, pops and clears against an ordered set, with few
// distinct keys so that ties are common.
TEST(AddressableHeapTest, AgreesWithAnOrderedSetUnderRandomOperations) {
    constexpr std::uint32_t bound = 300;
    Heap heap(bound);
    std::set<std::pair<std::uint32_t, std::uint32_t>> reference; // key, id
    std::vector<std::uint32_t> keyOf(bound, 0);
    std::vector<bool> queued(bound, false);
    std::mt19937 random(15);
    std::uniform_int_distribution<std::uint32_t> id(0, bound - 1);
    std::uniform_int_distribution<std::uint32_t> key(0, 50);
    std::uniform_int_distribution<int> operation(0, 99);
    for (int step = 0; step < 200000; ++step) {
        const int kind = operation(random);
        if (kind < 45) {
            const std::uint32_t i = id(random);
            const std::uint32_t k = key(random);
            const bool lower = !queued[i] || k < keyOf[i];
            ASSERT_EQ(heap.pushOrDecrease(i, k), lower) << "step " << step;
            if (lower) {
                reference.erase({keyOf[i], i});
                reference.insert({k, i});
                keyOf[i] = k;
                queued[i] = true;
            }
        } else if (kind < 99) {
            if (reference.empty()) {
                ASSERT_TRUE(heap.empty());
                continue;
            }
            const auto entry = heap.pop();
            // Any id of the least key may come first.
            ASSERT_EQ(entry.key, reference.begin()->first) << "step " << step;
            ASSERT_TRUE(reference.erase({entry.key, entry.id})) << "step " << step;
            queued[entry.id] = false;
        } else {
            heap.clear();
            reference.clear();
            queued.assign(bound, false);
        }
        ASSERT_EQ(heap.size(), reference.size());
        if (!reference.empty()) {
            ASSERT_EQ(heap.minKey(), reference.begin()->first);
        }
    }
    for (std::uint32_t i = 0; i < bound; ++i)
        ASSERT_EQ(heap.contains(i), queued[i]) << i;
}

} // namespace
