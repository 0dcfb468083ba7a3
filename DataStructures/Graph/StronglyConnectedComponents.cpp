#include "DataStructures/Graph/StronglyConnectedComponents.h"

#include <limits>
#include <utility>

namespace Graph {

std::vector<std::uint32_t> stronglyConnectedComponents(ArrayView<std::uint32_t> firstOut,
                                                       ArrayView<std::uint32_t> head) {
    constexpr std::uint32_t unvisited = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(firstOut.size() - 1);
    std::vector<std::uint32_t> component(nodeCount, unvisited);
    std::vector<std::uint32_t> order(nodeCount, unvisited);
    std::vector<std::uint32_t> lowLink(nodeCount, 0);
    std::vector<std::uint32_t> stack;
    // Depth-first path: node and the next arc to look at.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
    std::uint32_t nextOrder = 0;
    std::uint32_t nextComponent = 0;

    for (std::uint32_t root = 0; root < nodeCount; ++root) {
        if (order[root] != unvisited)
            continue;
        order[root] = lowLink[root] = nextOrder++;
        stack.push_back(root);
        path.emplace_back(root, firstOut[root]);
        while (!path.empty()) {
            auto& [node, arc] = path.back();
            if (arc < firstOut[node + 1]) {
                const std::uint32_t next = head[arc++];
                if (order[next] == unvisited) {
                    order[next] = lowLink[next] = nextOrder++;
                    stack.push_back(next);
                    path.emplace_back(next, firstOut[next]);
                } else if (component[next] == unvisited && order[next] < lowLink[node]) {
                    lowLink[node] = order[next];
                }
                continue;
            }
            const std::uint32_t finished = node;
            path.pop_back();
            if (!path.empty() && lowLink[finished] < lowLink[path.back().first])
                lowLink[path.back().first] = lowLink[finished];
            if (lowLink[finished] == order[finished]) {
                std::uint32_t member;
                do {
                    member = stack.back();
                    stack.pop_back();
                    component[member] = nextComponent;
                } while (member != finished);
                ++nextComponent;
            }
        }
    }
    return component;
}

} // namespace Graph
