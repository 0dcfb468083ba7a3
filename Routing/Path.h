#pragma once

#include <cstdint>
#include <vector>

namespace Routing {

// A path through the road graph from its first node to its last: `arcs[i]`
// is the forward arc from `nodes[i]` to `nodes[i + 1]`. A path from a node to
// itself has that one node and no arc; no route has no node at all.
struct Path {
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> arcs;

    bool empty() const { return nodes.empty(); }
};

} // namespace Routing
