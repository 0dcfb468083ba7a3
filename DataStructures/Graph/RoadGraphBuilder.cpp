#include "DataStructures/Graph/RoadGraphBuilder.h"

#include "DataStructures/Graph/HilbertCurve.h"
#include "DataStructures/Graph/StronglyConnectedComponents.h"
#include "Utilities/Assert.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>

namespace Graph {

namespace {

constexpr std::uint32_t dropped = std::numeric_limits<std::uint32_t>::max();

// Loops over nodes on all cores, but a thread only per 16384 items: a city's
// graph is built faster on one core than by waking fifteen.
template <typename BODY> void forEachItem(std::size_t count, BODY&& body) {
    const std::size_t threads =
        std::clamp<std::size_t>(count / 16384, 1, Parallel::defaultThreads());
    Parallel::forEachIndex(count, body, static_cast<unsigned>(threads));
}

// Offsets of the groups of a counting sort: firstOut[k] .. firstOut[k + 1]
// hold the entries whose key is k.
template <typename KEY>
std::vector<std::uint32_t> groupOffsets(std::uint32_t keyCount, std::size_t entryCount, KEY key) {
    std::vector<std::uint32_t> firstOut(keyCount + 1, 0);
    for (std::size_t i = 0; i < entryCount; ++i)
        ++firstOut[key(i) + 1];
    std::partial_sum(firstOut.begin(), firstOut.end(), firstOut.begin());
    return firstOut;
}

// Arcs grouped by tail: those of node v are arcs[begin[v]] .. arcs[begin[v] +
// count[v] - 1], sorted by head and freed of loops and of every parallel arc
// but the fastest (then shortest). `firstOut` and `head` hold the same arcs
// without gaps, for the component search.
struct ArcsByTail {
    std::vector<std::uint32_t> begin;
    std::vector<std::uint32_t> count;
    std::vector<ArcList::Arc> arcs;
    std::vector<std::uint32_t> firstOut;
    std::vector<std::uint32_t> head;
};

// Blocks of arcs for the threads; the counters they share are updated
// atomically, and the order within a group does not matter since each group
// is sorted afterwards.
ArcsByTail groupByTail(std::uint32_t nodeCount, std::vector<ArcList::Arc>& input,
                       std::uint64_t& removed) {
    const std::size_t blocks = (input.size() + 65535) / 65536;
    const auto eachArc = [&](auto&& body) {
        Parallel::forEachIndex(
            blocks,
            [&](unsigned, std::size_t block) {
                const std::size_t end = std::min(input.size(), (block + 1) * 65536);
                for (std::size_t i = block * 65536; i < end; ++i)
                    body(input[i]);
            },
            Parallel::defaultThreads(), 1);
    };
    ArcsByTail grouped;
    grouped.begin.assign(nodeCount + 1, 0);
    eachArc([&](const ArcList::Arc& arc) {
        __atomic_fetch_add(&grouped.begin[arc.tail + 1], 1u, __ATOMIC_RELAXED);
    });
    std::partial_sum(grouped.begin.begin(), grouped.begin.end(), grouped.begin.begin());
    grouped.arcs.resize(input.size());
    {
        std::vector<std::uint32_t> next(grouped.begin.begin(), grouped.begin.end() - 1);
        eachArc([&](const ArcList::Arc& arc) {
            grouped.arcs[__atomic_fetch_add(&next[arc.tail], 1u, __ATOMIC_RELAXED)] = arc;
        });
    }
    input = std::vector<ArcList::Arc>();

    grouped.count.assign(nodeCount, 0);
    grouped.firstOut.assign(nodeCount + 1, 0);
    forEachItem(nodeCount, [&](unsigned, std::size_t node) {
        const auto first = grouped.arcs.begin() + grouped.begin[node];
        const auto end = grouped.arcs.begin() + grouped.begin[node + 1];
        std::sort(first, end, [](const ArcList::Arc& a, const ArcList::Arc& b) {
            return std::tie(a.head, a.travelTimeInMs, a.lengthInCm) <
                   std::tie(b.head, b.travelTimeInMs, b.lengthInCm);
        });
        auto last = first;
        for (auto arc = first; arc != end; ++arc) {
            if (arc->head == node || (last != first && (last - 1)->head == arc->head))
                continue;
            *last++ = *arc;
        }
        grouped.count[node] = static_cast<std::uint32_t>(last - first);
        grouped.firstOut[node + 1] = grouped.count[node];
    });
    std::partial_sum(grouped.firstOut.begin(), grouped.firstOut.end(), grouped.firstOut.begin());
    removed += grouped.arcs.size() - grouped.firstOut[nodeCount];
    grouped.head.resize(grouped.firstOut[nodeCount]);
    forEachItem(nodeCount, [&](unsigned, std::size_t node) {
        for (std::uint32_t i = 0; i < grouped.count[node]; ++i)
            grouped.head[grouped.firstOut[node] + i] = grouped.arcs[grouped.begin[node] + i].head;
    });
    return grouped;
}

// Which nodes stay: all, or those of the largest strongly connected
// component (ties: the one holding the smallest node id).
std::vector<bool> keptNodes(const ArcsByTail& graph, bool keepAll) {
    if (keepAll)
        return std::vector<bool>(graph.count.size(), true);
    return largestStronglyConnectedComponent(graph.firstOut, graph.head);
}

// The kept nodes in their new order: along the Hilbert curve, so that nodes
// near each other on the map are near each other in memory; equal
// positions keep their order.
std::vector<std::uint32_t> hilbertOrder(const std::vector<bool>& kept,
                                        const std::vector<Geometry::Point>& positions) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(positions.size());
    for (std::uint32_t node = 0; node < positions.size(); ++node) {
        if (kept[node])
            keyed.emplace_back(0, node);
    }
    forEachItem(keyed.size(), [&](unsigned, std::size_t i) {
        keyed[i].first = hilbertKey(positions[keyed[i].second]);
    });
    Parallel::sort(keyed, std::less<std::pair<std::uint64_t, std::uint32_t>>());
    std::vector<std::uint32_t> order(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
    return order;
}

// The forward arcs between kept nodes under their new ids, each node's
// sorted by head, and the positions in the new order.
void buildForwardArcs(const ArcsByTail& byTail, const std::vector<std::uint32_t>& order,
                      const std::vector<std::uint32_t>& newId,
                      const std::vector<Geometry::Point>& oldPositions, RoadGraphArrays& a,
                      std::vector<Geometry::Point>& positions) {
    const std::uint32_t keptCount = static_cast<std::uint32_t>(order.size());
    positions.resize(keptCount);
    a.firstOut.assign(keptCount + 1, 0);
    forEachItem(keptCount, [&](unsigned, std::size_t v) {
        const std::uint32_t old = order[v];
        positions[v] = oldPositions[old];
        std::uint32_t out = 0;
        for (std::uint32_t i = byTail.firstOut[old]; i < byTail.firstOut[old + 1]; ++i)
            out += newId[byTail.head[i]] != dropped;
        a.firstOut[v + 1] = out;
    });
    std::partial_sum(a.firstOut.begin(), a.firstOut.end(), a.firstOut.begin());
    const std::uint32_t arcCount = a.firstOut[keptCount];
    a.head.resize(arcCount);
    a.lengthInCm.resize(arcCount);
    a.travelTimeInMs.resize(arcCount);
    forEachItem(keptCount, [&](unsigned, std::size_t v) {
        const std::uint32_t old = order[v];
        // Old heads are sorted, new ones need not be: a few arcs per node.
        std::pair<std::uint32_t, std::uint32_t> out[64];
        std::vector<std::pair<std::uint32_t, std::uint32_t>> many;
        const std::uint32_t degree = a.firstOut[v + 1] - a.firstOut[v];
        auto* heads = degree <= 64 ? out : (many.resize(degree), many.data());
        std::uint32_t n = 0;
        for (std::uint32_t i = 0; i < byTail.count[old]; ++i) {
            const std::uint32_t head = newId[byTail.arcs[byTail.begin[old] + i].head];
            if (head != dropped)
                heads[n++] = {head, byTail.begin[old] + i};
        }
        std::sort(heads, heads + n);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t arc = a.firstOut[v] + k;
            const ArcList::Arc& original = byTail.arcs[heads[k].second];
            a.head[arc] = heads[k].first;
            a.lengthInCm[arc] = original.lengthInCm;
            a.travelTimeInMs[arc] = original.travelTimeInMs;
        }
    });
}

// Reverse arcs grouped by head, by a counting sort whose threads share the
// counters; each group is then put in the order of its forward arcs, which
// is the order of the tails.
void buildReverseArcs(RoadGraphArrays& a) {
    const std::uint32_t nodes = static_cast<std::uint32_t>(a.firstOut.size() - 1);
    const std::uint32_t arcCount = a.firstOut[nodes];
    a.reverseFirstOut.assign(nodes + 1, 0);
    forEachItem(nodes, [&](unsigned, std::size_t tail) {
        for (std::uint32_t arc = a.firstOut[tail]; arc < a.firstOut[tail + 1]; ++arc)
            __atomic_fetch_add(&a.reverseFirstOut[a.head[arc] + 1], 1u, __ATOMIC_RELAXED);
    });
    std::partial_sum(a.reverseFirstOut.begin(), a.reverseFirstOut.end(), a.reverseFirstOut.begin());
    a.reverseTail.resize(arcCount);
    a.reverseArc.resize(arcCount);
    {
        std::vector<std::uint32_t> next(a.reverseFirstOut.begin(), a.reverseFirstOut.end() - 1);
        forEachItem(nodes, [&](unsigned, std::size_t tail) {
            for (std::uint32_t arc = a.firstOut[tail]; arc < a.firstOut[tail + 1]; ++arc) {
                const std::uint32_t r =
                    __atomic_fetch_add(&next[a.head[arc]], 1u, __ATOMIC_RELAXED);
                a.reverseArc[r] = arc;
                a.reverseTail[r] = static_cast<std::uint32_t>(tail);
            }
        });
    }
    // No two arcs of one tail share a head, so arcs and tails sorted apart
    // stay paired.
    forEachItem(nodes, [&](unsigned, std::size_t head) {
        const std::uint32_t first = a.reverseFirstOut[head];
        const std::uint32_t end = a.reverseFirstOut[head + 1];
        std::sort(a.reverseArc.begin() + first, a.reverseArc.begin() + end);
        std::sort(a.reverseTail.begin() + first, a.reverseTail.begin() + end);
    });
}

} // namespace

RoadGraph buildRoadGraph(ArcList arcList, const BuildOptions& options, BuildReport* report) {
    BuildReport figures;
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(arcList.positions.size());
    ORVANE_ASSERT(arcList.positions.size() < dropped, "A graph holds fewer than 2^32 - 1 nodes!");
    figures.inputNodes = nodeCount;
    figures.inputArcs = arcList.arcs.size();
    for (const ArcList::Arc& arc : arcList.arcs)
        ORVANE_ASSERT(arc.tail < nodeCount && arc.head < nodeCount,
                      "Arc " << arc.tail << " -> " << arc.head << " names a node beyond "
                             << nodeCount << "!");

    const ArcsByTail byTail = groupByTail(nodeCount, arcList.arcs, figures.removedArcs);
    const std::vector<std::uint32_t> order =
        hilbertOrder(keptNodes(byTail, options.keepAllComponents), arcList.positions);
    std::vector<std::uint32_t> newId(nodeCount, dropped);
    for (std::uint32_t i = 0; i < order.size(); ++i)
        newId[order[i]] = i;
    figures.droppedNodes = nodeCount - static_cast<std::uint32_t>(order.size());

    RoadGraphArrays a;
    std::vector<Geometry::Point> positions;
    buildForwardArcs(byTail, order, newId, arcList.positions, a, positions);
    figures.droppedArcs = byTail.head.size() - a.head.size();
    buildReverseArcs(a);

    if (report != nullptr)
        *report = figures;
    return RoadGraph(std::move(a), std::move(positions));
}

} // namespace Graph
