#pragma once

#include "Routing/WorkspaceMemory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Routing {

// One value per id that a query may set, with a reset that costs nothing:
// each entry carries the number of the round that set it, and a reset starts
// a new round. An entry of an earlier round counts as unset. Used as the
// per-node labels of a search and, with an empty value type, as a set of
// reached or settled nodes.
//
// The value and its round sit side by side, so reading a label costs one
// cache line. The current round lives in the array's memory, beside the
// entries: a process that takes over memory shared with an earlier one
// (a forked run of the same slot, even one killed halfway) goes on from the
// round that one reached, and never mistakes its entries for its own.
template <typename T> class TimestampedArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are created as zero bytes");

public:
    TimestampedArray() = default;
    // In memory of its own.
    explicit TimestampedArray(std::size_t size)
        : own(std::make_unique<WorkspaceMemory>()), count(size) {
        take(*own);
    }
    // In `memory`, which must outlive it.
    TimestampedArray(std::size_t size, WorkspaceMemory& memory) : count(size) { take(memory); }

    std::size_t size() const { return count; }

    // Another handle on the same entries that owns nothing (for a heap that
    // keeps its positions in them): valid as long as their memory, however
    // this array moves.
    TimestampedArray alias() const {
        TimestampedArray other;
        other.entries = entries;
        other.round = round;
        other.count = count;
        return other;
    }

    // Forgets every value.
    void reset() {
        std::uint32_t next = *round + 1;
        // After 2^32 rounds the numbers come round again; start afresh. The
        // round is written last, so a run killed while clearing clears again.
        if (next == 0) {
            std::memset(static_cast<void*>(entries), 0, count * sizeof(Entry));
            next = 1;
        }
        *round = next;
    }

    bool contains(std::size_t id) const { return entries[id].round == *round; }

    // The value set in this round; `id` must be contained.
    T& operator[](std::size_t id) { return entries[id].value; }
    const T& operator[](std::size_t id) const { return entries[id].value; }

    // The value set in this round, or nullptr.
    T* find(std::size_t id) {
        Entry& entry = entries[id];
        return entry.round == *round ? &entry.value : nullptr;
    }
    const T* find(std::size_t id) const {
        const Entry& entry = entries[id];
        return entry.round == *round ? &entry.value : nullptr;
    }

    T& set(std::size_t id, const T& value) {
        Entry& entry = entries[id];
        entry.value = value;
        entry.round = *round;
        return entry.value;
    }

private:
    struct Entry {
        T value;
        std::uint32_t round;
    };

    void take(WorkspaceMemory& memory) {
        round = memory.take<std::uint32_t>(1);
        entries = memory.take<Entry>(count);
        // Zeroed entries belong to round 0, which never is the current one.
        if (*round == 0)
            *round = 1;
    }

    std::unique_ptr<WorkspaceMemory> own;
    Entry* entries = nullptr;
    std::uint32_t* round = nullptr;
    std::size_t count = 0;
};

} // namespace Routing
