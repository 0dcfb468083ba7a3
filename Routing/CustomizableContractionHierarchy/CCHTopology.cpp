/*
 * Turns a road graph and a node order into the arcs from each rank to its higher neighbours, then
 * lays out the tables that are looked up beside them. buildCCHTopology checks the order,
 * eliminates the ranks upwards and hands the finished arrays to one constructor; the other takes
 * views of arrays that something else holds. Both end in derive(), which reads the views only, so
 * they must be set before it and the heads of each rank must ascend.
 */
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"

#include "Utilities/Assert.h"

#include <algorithm>

namespace Routing {

CCHTopology::CCHTopology(GraphFingerprint graph, CCHTopologyArrays arrays)
    : fingerprint(graph), owned(std::make_shared<CCHTopologyArrays>(std::move(arrays))) {
    // The arrays sit in a shared heap block, so these views stay valid when the topology is copied
    // or moved.
    views = Views{owned->rankOfNode, owned->nodeOfRank, owned->upFirst, owned->upHead};
    storage = owned;
    derive();
}

CCHTopology::CCHTopology(GraphFingerprint graph, Views views, std::shared_ptr<const void> storage)
    : fingerprint(graph), views(views), storage(std::move(storage)) {
    derive();
}

std::uint32_t CCHTopology::findArc(std::uint32_t low, std::uint32_t high) const {
    const std::uint32_t* begin = views.upHead.data() + views.upFirst[low];
    const std::uint32_t* end = views.upHead.data() + views.upFirst[low + 1];
    // The binary search relies on the heads of a rank ascending.
    const std::uint32_t* found = std::lower_bound(begin, end, high);
    return found != end && *found == high ? static_cast<std::uint32_t>(found - views.upHead.data())
                                          : numArcs();
}

void CCHTopology::derive() {
    const std::uint32_t n = numNodes();
    parents.assign(n, noParent);
    downFirsts.assign(n + 1, 0);
    for (std::uint32_t r = 0; r < n; ++r) {
        // The first head is the lowest one. A rank without heads is a root and keeps noParent.
        if (views.upFirst[r] != views.upFirst[r + 1])
            parents[r] = views.upHead[views.upFirst[r]];
        // Counts go one place up so that the running sum turns them into starts: for three ranks
        // with arcs 0-2 and 1-2, downFirsts becomes {0, 0, 0, 2}.
        for (std::uint32_t a = views.upFirst[r]; a < views.upFirst[r + 1]; ++a)
            ++downFirsts[views.upHead[a] + 1];
    }
    for (std::uint32_t r = 0; r < n; ++r)
        downFirsts[r + 1] += downFirsts[r];
    downTails.resize(numArcs());
    downArcs.resize(numArcs());
    std::vector<std::uint32_t> next(downFirsts.begin(), downFirsts.end() - 1);
    // Tails are visited in ascending order, so each group ascends without a sort.
    for (std::uint32_t r = 0; r < n; ++r) {
        for (std::uint32_t a = views.upFirst[r]; a < views.upFirst[r + 1]; ++a) {
            const std::uint32_t slot = next[views.upHead[a]]++;
            downTails[slot] = r;
            downArcs[slot] = a;
        }
    }
    // Heights: a child is always below its parent, so one upward pass.
    std::vector<std::uint32_t> height(n, 0);
    std::uint32_t maxHeight = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        if (parents[r] != noParent)
            height[parents[r]] = std::max(height[parents[r]], height[r] + 1);
        maxHeight = std::max(maxHeight, height[r]);
    }
    // One entry per level and one for the end: heights 0, 0, 1 give {0, 2, 3}.
    levelFirsts.assign(n == 0 ? 1 : maxHeight + 2, 0);
    for (std::uint32_t r = 0; r < n; ++r)
        ++levelFirsts[height[r] + 1];
    for (std::size_t h = 0; h + 1 < levelFirsts.size(); ++h)
        levelFirsts[h + 1] += levelFirsts[h];
    byLevels.resize(n);
    std::vector<std::uint32_t> fill(levelFirsts.begin(), levelFirsts.end() - 1);
    for (std::uint32_t r = 0; r < n; ++r)
        byLevels[fill[height[r]]++] = r;
}

void CCHTopology::shareWithChildren() const {
    // Without owned arrays the views point into outside storage, and only the derived arrays are
    // shared.
    if (owned) {
        for (const auto* array :
             {&owned->rankOfNode, &owned->nodeOfRank, &owned->upFirst, &owned->upHead})
            PageSharing::shareWithChildren(*array);
    }
    for (const auto* array :
         {&parents, &downFirsts, &downTails, &downArcs, &levelFirsts, &byLevels})
        PageSharing::shareWithChildren(*array);
}

std::size_t CCHTopology::memoryBytes() const {
    return (views.rankOfNode.size() + views.nodeOfRank.size() + views.upFirst.size() +
            views.upHead.size() + parents.size() + downFirsts.size() + downTails.size() +
            downArcs.size() + levelFirsts.size() + byLevels.size()) *
           sizeof(std::uint32_t);
}

CCHTopology buildCCHTopology(const Graph::RoadGraph& graph,
                             const std::vector<std::uint32_t>& order) {
    const std::uint32_t n = graph.numNodes();
    ORVANE_ASSERT(order.size() == n, "an order of " << order.size() << " nodes for " << n);
    CCHTopologyArrays arrays;
    arrays.nodeOfRank = order;
    // No rank equals n, so it marks a node not placed yet; the assertion below uses it to catch a
    // node listed twice.
    arrays.rankOfNode.assign(n, n);
    for (std::uint32_t r = 0; r < n; ++r) {
        ORVANE_ASSERT(order[r] < n && arrays.rankOfNode[order[r]] == n,
                      "the order is no permutation at rank " << r);
        arrays.rankOfNode[order[r]] = r;
    }
    std::vector<std::vector<std::uint32_t>> up(n);
    for (std::uint32_t u = 0; u < n; ++u) {
        const std::uint32_t ru = arrays.rankOfNode[u];
        for (std::uint32_t a = graph.firstOut(u); a < graph.endOut(u); ++a) {
            const std::uint32_t rv = arrays.rankOfNode[graph.head(a)];
            if (ru < rv)
                up[ru].push_back(rv);
            else if (rv < ru)
                up[rv].push_back(ru);
        }
    }
    arrays.upFirst.assign(n + 1, 0);
    // Only lower ranks add to a list, so it is complete when its turn comes.
    for (std::uint32_t r = 0; r < n; ++r) {
        std::vector<std::uint32_t>& list = up[r];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (!list.empty()) {
            // The lowest neighbour is enough: if rank 0 has heads 2, 5 and 7, rank 2 receives 5
            // and 7, and later turns join 5 to 7.
            std::vector<std::uint32_t>& parent = up[list.front()];
            parent.insert(parent.end(), list.begin() + 1, list.end());
        }
        arrays.upFirst[r + 1] = arrays.upFirst[r] + static_cast<std::uint32_t>(list.size());
        arrays.upHead.insert(arrays.upHead.end(), list.begin(), list.end());
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<std::uint32_t>().swap(list);
    }
    return CCHTopology(fingerprintOf(graph), std::move(arrays));
}

} // namespace Routing
