#pragma once

#include "Routing/TimestampedArray.h"
#include "Routing/WorkspaceMemory.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace Routing {

// Where an AddressableHeap keeps the position of each queued id (plus one;
// 0 for an id not queued). Either type gives size(), get(id), set(id,
// value) and reset().

// In a timestamped array of its own, reset with the heap.
class OwnHeapPositions {
public:
    OwnHeapPositions() = default;
    OwnHeapPositions(std::size_t idBound, WorkspaceMemory& memory) : positions(idBound, memory) {}

    std::size_t size() const { return positions.size(); }
    std::uint32_t get(std::uint32_t id) const {
        const std::uint32_t* position = positions.find(id);
        return position != nullptr ? *position : 0;
    }
    void set(std::uint32_t id, std::uint32_t positionPlusOne) {
        positions.set(id, positionPlusOne);
    }
    void reset() { positions.reset(); }

private:
    TimestampedArray<std::uint32_t> positions;
};

// In a field of the caller's per-id labels, which a search reads and
// writes where it queues an id anyway: one array touched per node instead
// of two (in a forked run, each page of an array touched is a page fault).
// `Field` names the field: `field(label)` is a reference to it, for a
// const label as well. Only ids labelled in the labels' current round may
// be queued, each labelled with the field 0; a label of an earlier round
// counts as not queued, so resetting the labels clears the positions, and
// the caller resets them whenever it clears the heap.
template <typename Label, typename Field> class PositionsInLabels {
public:
    PositionsInLabels() = default;
    PositionsInLabels(const TimestampedArray<Label>& labels, Field field)
        : labels(labels.alias()), field(field) {}

    std::size_t size() const { return labels.size(); }
    std::uint32_t get(std::uint32_t id) const {
        const Label* label = labels.find(id);
        return label != nullptr ? field(*label) : 0;
    }
    void set(std::uint32_t id, std::uint32_t positionPlusOne) {
        assert(labels.contains(id));
        field(labels[id]) = positionPlusOne;
    }
    void reset() {}

private:
    TimestampedArray<Label> labels;
    Field field;
};

} // namespace Routing
