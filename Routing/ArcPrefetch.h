#pragma once

#include "Routing/AddressableHeap.h"

#include <cstddef>
#include <cstdint>

namespace Routing {

// A search of a large graph waits mostly for memory: the arcs of the node it
// settles were never read before. The next node to settle is almost always
// among the first few queue entries, so asking for their arcs now, before
// the current node's arcs are relaxed, hides much of that wait. (Each
// queued node's first-arc offset was asked for when it was queued.)
template <typename Key, typename Positions>
inline void prefetchArcsOfNextNodes(const AddressableHeap<Key, Positions>& queue,
                                    const std::uint32_t* firstOut, const std::uint32_t* head,
                                    const std::uint32_t* weight) {
    constexpr std::size_t ahead = 3;
    const std::size_t count = queue.size() < ahead ? queue.size() : ahead;
    for (const auto* entry = queue.begin(); entry != queue.begin() + count; ++entry) {
        const std::uint32_t first = firstOut[entry->id];
        __builtin_prefetch(head + first);
        __builtin_prefetch(weight + first);
    }
}

} // namespace Routing
