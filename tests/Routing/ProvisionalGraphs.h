/*
 * Generates a street grid with random gaps and one-way streets, turns its arc list into the
 * forward and reverse arrays of a RoadGraph, and computes plain shortest distances on such a
 * graph. The grid passes its arcs through the same conversion that callers can use for their own
 * lists. The search reads only the finished graph and keeps no state between calls.
 */
#pragma once
// Stand-ins until the shared generator and reference search are on main.

#include "DataStructures/Graph/ArcList.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace Provisional {

inline Graph::RoadGraph arraysFrom(Graph::ArcList list) {
    // Arc numbers are positions in this sorted list, and the arcs of a node must lie next to each
    // other for the offsets in firstOut to describe them.
    std::sort(list.arcs.begin(), list.arcs.end(), [](const auto& a, const auto& b) {
        return a.tail != b.tail ? a.tail < b.tail : a.head < b.head;
    });
    const std::uint32_t n = static_cast<std::uint32_t>(list.positions.size());
    Graph::RoadGraphArrays arrays;
    arrays.firstOut.assign(n + 1, 0);
    arrays.reverseFirstOut.assign(n + 1, 0);
    for (const auto& arc : list.arcs) {
        // Counted one place further on, so that the running sum below turns counts into starts:
        // out-degrees 2, 0, 1 give 0, 2, 0, 1 and then 0, 2, 2, 3. Node 1 gets the empty range
        // from 2 to 2.
        ++arrays.firstOut[arc.tail + 1];
        ++arrays.reverseFirstOut[arc.head + 1];
        arrays.head.push_back(arc.head);
        arrays.lengthInCm.push_back(arc.lengthInCm);
        arrays.travelTimeInMs.push_back(arc.travelTimeInMs);
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        arrays.firstOut[v + 1] += arrays.firstOut[v];
        arrays.reverseFirstOut[v + 1] += arrays.reverseFirstOut[v];
    }
    arrays.reverseTail.resize(list.arcs.size());
    arrays.reverseArc.resize(list.arcs.size());
    // The next free reverse slot of each head, starting at its offset. The last offset is the
    // total and belongs to no node, so it is left out.
    std::vector<std::uint32_t> next(arrays.reverseFirstOut.begin(),
                                    arrays.reverseFirstOut.end() - 1);
    for (std::uint32_t a = 0; a < list.arcs.size(); ++a) {
        const std::uint32_t r = next[list.arcs[a].head]++;
        arrays.reverseTail[r] = list.arcs[a].tail;
        arrays.reverseArc[r] = a;
    }
    return Graph::RoadGraph(std::move(arrays), std::move(list.positions));
}

inline Graph::RoadGraph grid(std::uint32_t side, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::uniform_int_distribution<int> percent(0, 99);
    Graph::ArcList list;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            list.positions.emplace_back(48.0 + (y + jitter(random)) * 0.001,
                                        8.0 + (x + jitter(random)) * 0.0015);
    // Considers one street between two neighbours: 8 in 100 are dropped in both directions, and
    // about 5 in 100 of the rest run only from a to b.
    const auto add = [&](std::uint32_t a, std::uint32_t b, bool arterial) {
        if (percent(random) < 8)
            return;
        // Between 9000 and 9000 + 99 * 30 = 11970 cm, drawn independently of the jittered
        // positions.
        const std::uint32_t length = 9000 + static_cast<std::uint32_t>(percent(random)) * 30;
        const std::uint32_t time = length * (arterial ? 18 : 36) / 1000 + 1;
        const bool oneWay = percent(random) < 5;
        list.arcs.push_back({a, b, length, time});
        if (!oneWay)
            list.arcs.push_back({b, a, length, time});
    };
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t v = y * side + x;
            // Only the right and lower neighbours are joined, so no pair comes up twice. Without
            // the check, the last node of a row would be linked to the first of the next.
            if (x + 1 < side)
                add(v, v + 1, y % 8 == 0);
            if (y + 1 < side)
                add(v, v + side, x % 8 == 0);
        }
    return arraysFrom(std::move(list));
}

inline std::vector<std::uint32_t> dijkstra(const Graph::RoadGraph& graph, Graph::Metric metric,
                                           std::uint32_t source) {
    const auto weights = graph.weights(metric);
    std::vector<std::uint32_t> distance(graph.numNodes(),
                                        std::numeric_limits<std::uint32_t>::max());
    using Entry = std::pair<std::uint32_t, std::uint32_t>;
    // Sums are kept in 32 bits, so path lengths have to stay below the maximum, which marks
    // unreached nodes.
    std::vector<Entry> heap{{0, source}};
    distance[source] = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const auto [d, v] = heap.back();
        heap.pop_back();
        // A node is pushed again whenever its distance improves, and older entries stay in the
        // heap; this skips them.
        if (d != distance[v])
            continue;
        for (std::uint32_t a = graph.firstOut(v); a < graph.endOut(v); ++a) {
            const std::uint32_t w = graph.head(a);
            if (d + weights[a] < distance[w]) {
                distance[w] = d + weights[a];
                heap.push_back({distance[w], w});
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
        }
    }
    return distance;
}

} // namespace Provisional
