#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Path.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <cstdint>

namespace Routing {

// The node that forward arc `arc` leaves. The graph stores heads only; the
// tail is the node whose range of arcs holds `arc`, found by bisection, which
// a path of a few thousand arcs pays once per arc.
inline std::uint32_t tailOfArc(const Graph::RoadGraph& graph, std::uint32_t arc) {
    const auto& firstOut = graph.arrays().firstOut;
    ORVANE_ASSERT(arc < graph.numArcs(), "arc " << arc << " of " << graph.numArcs());
    const std::uint32_t* bound = std::upper_bound(firstOut.begin(), firstOut.end(), arc);
    return static_cast<std::uint32_t>(bound - firstOut.begin() - 1);
}

// Appends the path from `source` to `node` in the tree of a forward search,
// where `parentArc(v)` is the forward arc by which the search reached v. The
// path must be empty or end at `source`.
template <typename ParentArc>
void appendForwardTreePath(const Graph::RoadGraph& graph, std::uint32_t source, std::uint32_t node,
                           ParentArc parentArc, Path& path) {
    const std::size_t firstNewArc = path.arcs.size();
    while (node != source) {
        const std::uint32_t arc = parentArc(node);
        path.arcs.push_back(arc);
        node = tailOfArc(graph, arc);
    }
    std::reverse(path.arcs.begin() + firstNewArc, path.arcs.end());
    if (path.nodes.empty())
        path.nodes.push_back(source);
    ORVANE_ASSERT(path.nodes.back() == source,
                  "path ends at " << path.nodes.back() << ", not at " << source);
    for (std::size_t i = firstNewArc; i < path.arcs.size(); ++i)
        path.nodes.push_back(graph.head(path.arcs[i]));
}

// Appends the path from `node` to `target` in the tree of a backward search
// (one over reverse arcs, from the target), where `parentReverseArc(v)` is
// the reverse arc by which the search reached v: the arc from v to the next
// node towards the target. The path must be empty or end at `node`.
template <typename ParentReverseArc>
void appendBackwardTreePath(const Graph::RoadGraph& graph, std::uint32_t node, std::uint32_t target,
                            ParentReverseArc parentReverseArc, Path& path) {
    if (path.nodes.empty())
        path.nodes.push_back(node);
    ORVANE_ASSERT(path.nodes.back() == node,
                  "path ends at " << path.nodes.back() << ", not at " << node);
    while (node != target) {
        const std::uint32_t arc = graph.forwardArc(parentReverseArc(node));
        path.arcs.push_back(arc);
        node = graph.head(arc);
        path.nodes.push_back(node);
    }
}

} // namespace Routing
