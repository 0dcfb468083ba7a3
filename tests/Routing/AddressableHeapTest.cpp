/*
 * Tests a priority queue of ids with 32-bit keys, in which the key of a queued id can be lowered.
 * Each test runs on two kinds of heap, one that keeps the queue positions itself and one that
 * stores them in a field of labels owned by the caller. Two wrappers give both kinds the same
 * calls, so the test bodies need not know which they have. An id is labelled before it is pushed,
 * because the second kind writes its position into the label. One test follows a fixed script, the
 * other compares random operations with an ordered set.
 */
#include "Routing/AddressableHeap.h"
#include "Routing/HeapPositions.h"
#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// A heap with its positions of its own, and one with them in the labels of
// its caller, which labels an id before queueing it and resets the labels
// with the heap.
struct OwnPositions {
    explicit OwnPositions(std::uint32_t bound) : heap(bound) {}
    void label(std::uint32_t) {}
    void clear() { heap.clear(); }
    bool labelsIntact(std::uint32_t) const { return true; }

    Routing::AddressableHeap<std::uint32_t> heap;
};

// The position lies between two fields of known content, the id and its complement, so that a
// write straying to either side is noticed by labelsIntact.
struct Label {
    std::uint32_t before;
    std::uint32_t queuePosition;
    std::uint32_t after;
};
// L is deduced with its constness and auto& keeps it, so one operator serves both constant and
// changeable labels.
struct QueuePosition {
    template <typename L> auto& operator()(L& label) const { return label.queuePosition; }
};
using LabelPositions = Routing::PositionsInLabels<Label, QueuePosition>;

struct PositionsInLabels {
    explicit PositionsInLabels(std::uint32_t bound)
        : labels(bound, memory), heap(memory, LabelPositions(labels, QueuePosition())) {}
    void label(std::uint32_t id) {
        // An existing label is left alone: while its id is queued the position in it belongs to
        // the heap, and a new label would reset that to 0.
        if (!labels.contains(id))
            labels.set(id, Label{id, 0, ~id});
    }
    // The positions in the labels refer to entries of the heap, so both are emptied together.
    void clear() {
        labels.reset();
        heap.clear();
    }
    // The heap wrote its field and nothing beside it.
    bool labelsIntact(std::uint32_t id) const {
        const Label* label = labels.find(id);
        return label == nullptr || (label->before == id && label->after == ~id);
    }

    // The order of these members matters: they are constructed in the order of declaration, labels
    // from memory and heap from both.
    Routing::WorkspaceMemory memory;
    Routing::TimestampedArray<Label> labels;
    Routing::AddressableHeap<std::uint32_t, LabelPositions> heap;
};

template <typename Kind> class AddressableHeapTest : public ::testing::Test {};
using Kinds = ::testing::Types<OwnPositions, PositionsInLabels>;
TYPED_TEST_SUITE(AddressableHeapTest, Kinds);

TYPED_TEST(AddressableHeapTest, PopsInKeyOrderAfterPushesAndDecreases) {
    TypeParam kind(10);
    auto& heap = kind.heap;
    for (std::uint32_t id = 0; id < 10; ++id)
        kind.label(id);
    heap.push(3, 30);
    heap.push(7, 70);
    heap.push(1, 10);
    heap.push(9, 90);
    heap.push(4, 40);
    heap.push(5, 50);
    // Id 1 has key 10, so 11 is no decrease and changes nothing. Id 9 falls from 90 to 5 and id 2
    // is not queued yet, so both calls return true.
    EXPECT_FALSE(heap.pushOrDecrease(1, 11));
    EXPECT_TRUE(heap.pushOrDecrease(9, 5));
    EXPECT_TRUE(heap.pushOrDecrease(2, 20));
    heap.decreaseKey(7, 35);
    EXPECT_EQ(heap.key(7), 35u);
    // Id 0 is labelled but was not pushed; a label with position 0 must not pass for a queued id.
    EXPECT_FALSE(heap.contains(0));

    std::vector<std::uint32_t> popped;
    while (!heap.empty())
        popped.push_back(heap.pop().id);
    // The keys are now 5, 10, 20, 30, 35, 40 and 50 in this order of ids, all distinct, so just
    // one order is right.
    const std::vector<std::uint32_t> order{9, 1, 2, 3, 7, 4, 5};
    ASSERT_EQ(popped.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(popped[i], order[i]) << "at " << i;
    for (std::uint32_t id = 0; id < 10; ++id) {
        EXPECT_FALSE(heap.contains(id)) << id;
        EXPECT_TRUE(kind.labelsIntact(id)) << id;
    }
}

// Random pushes, decreases, pops and clears against an ordered set, with few
// distinct keys so that ties are common.
TYPED_TEST(AddressableHeapTest, AgreesWithAnOrderedSetUnderRandomOperations) {
    constexpr std::uint32_t bound = 300;
    TypeParam kind(bound);
    auto& heap = kind.heap;
    std::set<std::pair<std::uint32_t, std::uint32_t>> reference; // key, id
    std::vector<std::uint32_t> keyOf(bound, 0);
    std::vector<bool> queued(bound, false);
    std::mt19937 random(15);
    std::uniform_int_distribution<std::uint32_t> id(0, bound - 1);
    std::uniform_int_distribution<std::uint32_t> key(0, 50);
    std::uniform_int_distribution<int> operation(0, 99);
    for (int step = 0; step < 200000; ++step) {
        const int which = operation(random);
        // Of 100 equally likely values 45 push or decrease, 54 pop and one clears. Pops outnumber
        // pushes, so the heap also runs empty.
        if (which < 45) {
            const std::uint32_t i = id(random);
            const std::uint32_t k = key(random);
            // Worked out before the call, from the model alone: an id not queued is new, and a
            // queued one needs a strictly lower key, so an equal key must give false.
            const bool lower = !queued[i] || k < keyOf[i];
            kind.label(i);
            ASSERT_EQ(heap.pushOrDecrease(i, k), lower) << "step " << step;
            if (lower) {
                // For an id that is not queued this pair is no longer in the set, and erasing an
                // absent pair does nothing.
                reference.erase({keyOf[i], i});
                reference.insert({k, i});
                keyOf[i] = k;
                queued[i] = true;
            }
        } else if (which < 99) {
            if (reference.empty()) {
                ASSERT_TRUE(heap.empty());
                continue;
            }
            const auto entry = heap.pop();
            // Any id of the least key may come first.
            ASSERT_EQ(entry.key, reference.begin()->first) << "step " << step;
            // The number of erased pairs is 0 if the heap gave an id together with a key that is
            // not its current one.
            ASSERT_TRUE(reference.erase({entry.key, entry.id})) << "step " << step;
            queued[entry.id] = false;
        } else {
            kind.clear();
            reference.clear();
            queued.assign(bound, false);
        }
        ASSERT_EQ(heap.size(), reference.size());
        if (!reference.empty()) {
            ASSERT_EQ(heap.minKey(), reference.begin()->first);
        }
    }
    for (std::uint32_t i = 0; i < bound; ++i) {
        ASSERT_EQ(heap.contains(i), queued[i]) << i;
        ASSERT_TRUE(kind.labelsIntact(i)) << i;
    }
}

} // namespace
