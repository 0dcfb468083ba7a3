#pragma once

#include "Routing/ZeroedArray.h"

#include <cstdint>

namespace Routing {

// One value per id that a query may set, with a reset that costs nothing:
// each entry carries the number of the round that set it, and a reset starts
// a new round. An entry of an earlier round counts as unset. Used as the
// per-node labels of a search and, with an empty value type, as a set of
// reached or settled nodes.
//
// The value and its round sit side by side, so reading a label costs one
// cache line.
template <typename T> class TimestampedArray {
public:
    TimestampedArray() = default;
    explicit TimestampedArray(std::size_t size) : entries(size) {}

    std::size_t size() const { return entries.size(); }

    // Forgets every value.
    void reset() {
        ++round;
        // After 2^32 rounds the numbers come round again; start afresh.
        if (round == 0) {
            entries.clear();
            round = 1;
        }
    }

    bool contains(std::size_t id) const { return entries[id].round == round; }

    // The value set in this round; `id` must be contained.
    T& operator[](std::size_t id) { return entries[id].value; }
    const T& operator[](std::size_t id) const { return entries[id].value; }

    // The value set in this round, or nullptr.
    T* find(std::size_t id) {
        Entry& entry = entries[id];
        return entry.round == round ? &entry.value : nullptr;
    }
    const T* find(std::size_t id) const {
        const Entry& entry = entries[id];
        return entry.round == round ? &entry.value : nullptr;
    }

    T& set(std::size_t id, const T& value) {
        Entry& entry = entries[id];
        entry.value = value;
        entry.round = round;
        return entry.value;
    }

private:
    struct Entry {
        T value;
        std::uint32_t round;
    };
    // Zeroed entries belong to round 0, which never is the current one.
    ZeroedArray<Entry> entries;
    std::uint32_t round = 1;
};

} // namespace Routing
