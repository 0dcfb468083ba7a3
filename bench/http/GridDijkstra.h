#pragma once

// A CPU-bound algorithm for the HTTP benchmark: Dijkstra over a generated
// square grid with pseudo-random weights, settling every node, so that each
// run costs the same whatever its pair. The server and the load client
// build the same grid from the same numbers, so the client checks every
// answer on its own.

#include "bench/http/BenchCommon.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace Bench {

constexpr std::uint64_t gridStream = 0x6772696400000000ull;

class GridDijkstra {
public:
    explicit GridDijkstra(int side) : side(side) {
        const std::size_t nodes = static_cast<std::size_t>(side) * side;
        weights.resize(nodes * 4);
        for (std::size_t i = 0; i < weights.size(); ++i)
            weights[i] = 1 + static_cast<std::uint32_t>(pseudoRandom(gridStream, i) % 100);
    }

    int nodeCount() const { return side * side; }

    // The length of a shortest path; the whole grid is searched.
    std::uint64_t distance(int source, int target) const {
        std::vector<std::uint64_t> best(static_cast<std::size_t>(nodeCount()),
                                        std::numeric_limits<std::uint64_t>::max());
        using Entry = std::pair<std::uint64_t, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        best[source] = 0;
        queue.push({0, source});
        while (!queue.empty()) {
            const auto [length, node] = queue.top();
            queue.pop();
            if (length != best[node])
                continue;
            const int x = node % side, y = node / side;
            const int neighbours[4] = {x + 1 < side ? node + 1 : -1, x > 0 ? node - 1 : -1,
                                       y + 1 < side ? node + side : -1, y > 0 ? node - side : -1};
            for (int direction = 0; direction < 4; ++direction) {
                const int next = neighbours[direction];
                if (next < 0)
                    continue;
                const std::uint64_t through =
                    length + weights[static_cast<std::size_t>(node) * 4 + direction];
                if (through < best[next]) {
                    best[next] = through;
                    queue.push({through, next});
                }
            }
        }
        return best[target];
    }

private:
    int side;
    std::vector<std::uint32_t> weights;
};

// The pair of query `index`, the same for server and client.
inline std::pair<int, int> gridPair(int nodes, std::uint64_t index) {
    return {static_cast<int>(pseudoRandom(gridStream + 1, 2 * index) % nodes),
            static_cast<int>(pseudoRandom(gridStream + 1, 2 * index + 1) % nodes)};
}

} // namespace Bench
