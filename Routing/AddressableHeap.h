#pragma once

#include "Routing/HeapPositions.h"
#include "Routing/WorkspaceMemory.h"
#include "Utilities/Assert.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Routing {

// A min-priority queue of ids (node ids, say) below a fixed bound, each at
// most once, with decrease-key: a 4-ary heap and the position of every id in
// it. Four children per level halve the height of a binary heap, and the
// children of one entry lie side by side (32 bytes with 32-bit keys), so a
// pop reads about half as many cache lines. Keys sit in the heap itself, not
// behind the ids.
//
// `clear` costs nothing: the positions are timestamped (OwnHeapPositions, or
// the caller's timestamped labels: PositionsInLabels), so it trusts nothing
// an earlier user of shared memory left (a run killed in mid-sift, say).
template <typename Key = std::uint32_t, typename Positions = OwnHeapPositions>
class AddressableHeap {
public:
    struct Entry {
        Key key;
        std::uint32_t id;
    };

    AddressableHeap() = default;
    // In memory of its own.
    explicit AddressableHeap(std::uint32_t idBound)
        : own(std::make_unique<WorkspaceMemory>()), heap(own->take<Entry>(idBound)),
          positions(idBound, *own) {}
    // In `memory`, which must outlive it.
    AddressableHeap(std::uint32_t idBound, WorkspaceMemory& memory)
        : heap(memory.take<Entry>(idBound)), positions(idBound, memory) {}
    // The entries in `memory`, the positions where `positions` keeps them,
    // for its size() ids.
    AddressableHeap(WorkspaceMemory& memory, Positions positions)
        : heap(memory.take<Entry>(positions.size())), positions(std::move(positions)) {}

    std::uint32_t idBound() const { return static_cast<std::uint32_t>(positions.size()); }
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    bool contains(std::uint32_t id) const { return positions.get(id) != 0; }

    // The queued key of `id`, which must be queued.
    Key key(std::uint32_t id) const {
        assert(contains(id));
        return heap[positions.get(id) - 1].key;
    }

    // The entry of least key; the queue must not be empty.
    const Entry& min() const {
        assert(!empty());
        return heap[0];
    }
    Key minKey() const { return min().key; }

    // The queued entries in heap order: the first is the least, and the next
    // few are likely to come next.
    const Entry* begin() const { return heap; }
    const Entry* end() const { return heap + count; }

    // Queues `id`, which must not be queued.
    void push(std::uint32_t id, Key key) {
        ORVANE_ASSERT(id < idBound(), "id " << id << " beyond the bound " << idBound());
        heap[count] = Entry{key, id};
        siftUp(count++);
    }

    // Lowers the key of the queued `id`; `key` must not exceed its key.
    void decreaseKey(std::uint32_t id, Key key) {
        assert(contains(id) && key <= this->key(id));
        const std::size_t position = positions.get(id) - 1;
        heap[position].key = key;
        siftUp(position);
    }

    // Queues `id` or lowers its key; a key that is not lower changes nothing.
    // Returns whether the queue changed.
    bool pushOrDecrease(std::uint32_t id, Key key) {
        const std::uint32_t positionPlusOne = positions.get(id);
        if (positionPlusOne == 0) {
            push(id, key);
            return true;
        }
        if (key < heap[positionPlusOne - 1].key) {
            heap[positionPlusOne - 1].key = key;
            siftUp(positionPlusOne - 1);
            return true;
        }
        return false;
    }

    // Removes and returns the entry of least key.
    Entry pop() {
        assert(!empty());
        const Entry top = heap[0];
        positions.set(top.id, 0);
        const Entry last = heap[--count];
        if (count != 0)
            siftDown(last);
        return top;
    }

    void clear() {
        positions.reset();
        count = 0;
    }

private:
    static constexpr std::size_t arity = 4;

    void place(std::size_t position, const Entry& entry) {
        heap[position] = entry;
        positions.set(entry.id, static_cast<std::uint32_t>(position + 1));
    }

    void siftUp(std::size_t position) {
        const Entry entry = heap[position];
        while (position > 0) {
            const std::size_t parent = (position - 1) / arity;
            if (!(entry.key < heap[parent].key))
                break;
            place(position, heap[parent]);
            position = parent;
        }
        place(position, entry);
    }

    // Fills the hole at the root with `entry`, the former last entry. The
    // hole first moves down along the least children to the bottom, then
    // `entry` moves up from there: it came from the bottom and mostly belongs
    // there, so this takes fewer comparisons than moving it down, and the
    // least of four children is found without branches, which the processor
    // could not predict.
    void siftDown(const Entry& entry) {
        std::size_t position = 0;
        const std::size_t size = count;
        for (;;) {
            const std::size_t first = position * arity + 1;
            std::size_t least;
            if (first + arity <= size) {
                const std::size_t a = first + (heap[first + 1].key < heap[first].key);
                const std::size_t b = first + 2 + (heap[first + 3].key < heap[first + 2].key);
                // A mask rather than a conditional, which compilers turn into
                // a branch here.
                const std::size_t bIsLess = heap[b].key < heap[a].key;
                least = a ^ ((a ^ b) & (0 - bIsLess));
            } else if (first < size) {
                least = first;
                for (std::size_t child = first + 1; child < size; ++child) {
                    if (heap[child].key < heap[least].key)
                        least = child;
                }
            } else {
                break;
            }
            place(position, heap[least]);
            position = least;
        }
        heap[position] = entry;
        siftUp(position);
    }

    std::unique_ptr<WorkspaceMemory> own;
    // Room for every id at once.
    Entry* heap = nullptr;
    std::size_t count = 0;
    Positions positions;
};

} // namespace Routing
