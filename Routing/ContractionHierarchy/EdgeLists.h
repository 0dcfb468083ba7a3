#pragma once

#include "Utilities/Assert.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Routing {

// One list of edges per node in a single array: each list a run of it with
// room to grow, moved to the end when it outgrows that room, and the array
// compacted once the runs left behind outweigh the lists. Against a vector
// per node (at 1e7 nodes, two lists each), it saves the vectors themselves,
// the allocator's header and rounding per list and the fragments that lists
// freed in any order leave.
template <typename EDGE> class EdgeLists {
public:
    // A list as the searches read it.
    class Range {
    public:
        Range(const EDGE* first, const EDGE* last) : first(first), last(last) {}
        const EDGE* begin() const { return first; }
        const EDGE* end() const { return last; }
        std::size_t size() const { return static_cast<std::size_t>(last - first); }
        bool empty() const { return first == last; }
        const EDGE& operator[](std::size_t i) const { return first[i]; }

    private:
        const EDGE* first;
        const EDGE* last;
    };

    EdgeLists() = default;
    explicit EdgeLists(std::uint32_t numNodes)
        : start(numNodes, 0), count(numNodes, 0), roomOf(numNodes, 0) {}

    Range operator[](std::uint32_t node) const {
        const EDGE* first = edges.data() + start[node];
        return Range(first, first + count[node]);
    }
    EDGE* data(std::uint32_t node) { return edges.data() + start[node]; }
    std::uint32_t size(std::uint32_t node) const { return count[node]; }
    // Edges in lists, and the array's length.
    std::size_t liveEdges() const { return live; }
    std::size_t capacity() const { return edges.size(); }

    // Sets the size of a list, within its room: the edges up to it are
    // whatever data(node) holds there. Lists of different nodes may be
    // resized on different threads.
    void resize(std::uint32_t node, std::uint32_t size) {
        ORVANE_ASSERT(size <= roomOf[node], "list " << node << " beyond its room");
        if (size >= count[node])
            live.fetch_add(size - count[node], std::memory_order_relaxed);
        else
            live.fetch_sub(count[node] - size, std::memory_order_relaxed);
        count[node] = size;
    }
    // Edges the list of `node` can hold without moving.
    std::uint32_t room(std::uint32_t node) const { return roomOf[node]; }
    // Frees a list: its run waits for the next compaction.
    void release(std::uint32_t node) {
        live.fetch_sub(count[node], std::memory_order_relaxed);
        count[node] = roomOf[node] = 0;
    }

    // Appends to the list of `node`, which must be the last one made or
    // moved (as when the lists are first filled node by node).
    void pushBackLast(std::uint32_t node, const EDGE& edge) {
        ORVANE_ASSERT(start[node] + roomOf[node] == edges.size(),
                      "list " << node << " is not last");
        edges.push_back(edge);
        ++count[node];
        ++roomOf[node];
        live.fetch_add(1, std::memory_order_relaxed);
    }
    // Starts an empty list for `node` at the end.
    void startLast(std::uint32_t node) {
        start[node] = static_cast<std::uint32_t>(edges.size());
        count[node] = roomOf[node] = 0;
    }

    // Gives each node of `nodes` room for `extra[i]` more edges, moving the
    // lists that lack it to the end with room to spare. Then the lists of
    // different nodes may grow on different threads (up to their room).
    void makeRoom(const std::vector<std::uint32_t>& nodes,
                  const std::vector<std::uint32_t>& extra) {
        std::size_t wanted = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (count[nodes[i]] + extra[i] > roomOf[nodes[i]])
                wanted += grown(count[nodes[i]] + extra[i]);
        if (wanted == 0)
            return;
        // Never a reallocation of the whole array in place: when it is full,
        // the lists are copied together, the dead runs dropped, to an array
        // with a quarter more room (half cost 0.6 GB more at 1e7 nodes).
        if (edges.size() + wanted > edges.capacity())
            compact(wanted + (live + wanted) / 4);
        ORVANE_ASSERT(edges.size() + wanted < std::uint64_t{1} << 32, "edge lists beyond 2^32");
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::uint32_t node = nodes[i];
            if (count[node] + extra[i] <= roomOf[node])
                continue;
            const std::uint32_t size = count[node], newRoom = grown(size + extra[i]);
            const auto newStart = static_cast<std::uint32_t>(edges.size());
            edges.resize(edges.size() + newRoom);
            std::copy(edges.begin() + start[node], edges.begin() + start[node] + size,
                      edges.begin() + newStart);
            start[node] = newStart;
            roomOf[node] = newRoom;
        }
    }
    // Appends within the room that makeRoom made.
    void pushBack(std::uint32_t node, const EDGE& edge) {
        ORVANE_ASSERT(count[node] < roomOf[node], "list " << node << " beyond its room");
        edges[start[node] + count[node]++] = edge;
        live.fetch_add(1, std::memory_order_relaxed);
    }

    // Empty lists with room for `sizes[node]` edges each, one after the
    // other.
    void allocate(const std::vector<std::uint32_t>& sizes) {
        std::size_t total = 0;
        for (std::uint32_t node = 0; node < start.size(); ++node) {
            start[node] = static_cast<std::uint32_t>(total);
            count[node] = 0;
            roomOf[node] = sizes[node];
            total += sizes[node];
        }
        ORVANE_ASSERT(total < std::uint64_t{1} << 32, "edge lists beyond 2^32");
        std::vector<EDGE>(total).swap(edges);
        live.store(0, std::memory_order_relaxed);
    }

    // Room for `edges` in all before the lists are first filled.
    void reserve(std::size_t total) { edges.reserve(total); }

    // Gives memory back once the lists fill less than a third of the array.
    void shrinkIfSparse() {
        if (edges.capacity() > 3 * live + (1u << 20))
            compact(live / 2);
    }

    // Copies the lists, in node order, to an array of their size and
    // `spare` edges more, and frees the old one.
    void compact(std::size_t spare = 0) {
        std::vector<EDGE> packed;
        packed.reserve(live + spare);
        for (std::uint32_t node = 0; node < start.size(); ++node) {
            const auto at = static_cast<std::uint32_t>(packed.size());
            packed.insert(packed.end(), edges.begin() + start[node],
                          edges.begin() + start[node] + count[node]);
            start[node] = at;
            roomOf[node] = count[node];
        }
        edges.swap(packed);
    }

private:
    // Room for a list that needs `size`: half again, so that a list growing
    // edge by edge moves a logarithmic number of times.
    static std::uint32_t grown(std::uint32_t size) { return size + size / 2 + 2; }

    std::vector<EDGE> edges;
    std::vector<std::uint32_t> start, count, roomOf;
    std::atomic<std::size_t> live{0};
};

} // namespace Routing
