#include "DataStructures/Graph/RoadGraphBuilder.h"

#include "DataStructures/Graph/HilbertCurve.h"
#include "DataStructures/Graph/StronglyConnectedComponents.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>

namespace Graph {

namespace {

constexpr std::uint32_t dropped = std::numeric_limits<std::uint32_t>::max();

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

// Arcs grouped by tail, each group sorted by head and freed of loops and of
// every parallel arc but the fastest (then shortest).
struct ArcsByTail {
    std::vector<std::uint32_t> firstOut;
    std::vector<ArcList::Arc> arcs;
};

ArcsByTail groupByTail(std::uint32_t nodeCount, std::vector<ArcList::Arc>& input,
                       std::uint64_t& removed) {
    std::vector<std::uint32_t> firstOut =
        groupOffsets(nodeCount, input.size(), [&](std::size_t i) { return input[i].tail; });
    std::vector<ArcList::Arc> grouped(input.size());
    std::vector<std::uint32_t> next(firstOut.begin(), firstOut.end() - 1);
    for (const ArcList::Arc& arc : input)
        grouped[next[arc.tail]++] = arc;
    input = std::vector<ArcList::Arc>();

    std::uint32_t kept = 0;
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
        const std::uint32_t begin = firstOut[node];
        const std::uint32_t end = firstOut[node + 1];
        std::sort(grouped.begin() + begin, grouped.begin() + end,
                  [](const ArcList::Arc& a, const ArcList::Arc& b) {
                      return std::tie(a.head, a.travelTimeInMs, a.lengthInCm) <
                             std::tie(b.head, b.travelTimeInMs, b.lengthInCm);
                  });
        firstOut[node] = kept;
        for (std::uint32_t i = begin; i < end; ++i) {
            const ArcList::Arc& arc = grouped[i];
            if (arc.head == node || (kept > firstOut[node] && grouped[kept - 1].head == arc.head))
                continue;
            grouped[kept++] = arc;
        }
    }
    firstOut[nodeCount] = kept;
    removed += grouped.size() - kept;
    grouped.resize(kept);
    grouped.shrink_to_fit();
    return {std::move(firstOut), std::move(grouped)};
}

// Which nodes stay: all, or those of the largest strongly connected
// component (ties: the one holding the smallest node id).
std::vector<bool> keptNodes(const ArcsByTail& graph, bool keepAll) {
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(graph.firstOut.size() - 1);
    if (keepAll)
        return std::vector<bool>(nodeCount, true);
    std::vector<std::uint32_t> heads(graph.arcs.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        heads[i] = graph.arcs[i].head;
    const std::vector<std::uint32_t> component = stronglyConnectedComponents(graph.firstOut, heads);
    std::vector<std::uint32_t> size;
    std::vector<std::uint32_t> smallestNode;
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
        const std::uint32_t c = component[node];
        if (c >= size.size()) {
            size.resize(c + 1, 0);
            smallestNode.resize(c + 1, dropped);
        }
        ++size[c];
        smallestNode[c] = std::min(smallestNode[c], node);
    }
    std::uint32_t largest = 0;
    for (std::uint32_t c = 1; c < size.size(); ++c) {
        if (size[c] > size[largest] ||
            (size[c] == size[largest] && smallestNode[c] < smallestNode[largest]))
            largest = c;
    }
    std::vector<bool> kept(nodeCount);
    for (std::uint32_t node = 0; node < nodeCount; ++node)
        kept[node] = component[node] == largest;
    return kept;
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
    const std::vector<bool> kept = keptNodes(byTail, options.keepAllComponents);

    // New ids follow the Hilbert curve; equal positions keep their order.
    std::vector<std::uint32_t> order;
    order.reserve(nodeCount);
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
        if (kept[node])
            order.push_back(node);
    }
    {
        std::vector<std::uint64_t> key(nodeCount);
        for (std::uint32_t node : order)
            key[node] = hilbertKey(arcList.positions[node]);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    }
    std::vector<std::uint32_t> newId(nodeCount, dropped);
    for (std::uint32_t i = 0; i < order.size(); ++i)
        newId[order[i]] = i;
    const std::uint32_t keptCount = static_cast<std::uint32_t>(order.size());
    figures.droppedNodes = nodeCount - keptCount;

    RoadGraphArrays a;
    std::vector<Geometry::Point> positions(keptCount);
    a.firstOut.assign(keptCount + 1, 0);
    a.head.reserve(byTail.arcs.size());
    a.lengthInCm.reserve(byTail.arcs.size());
    a.travelTimeInMs.reserve(byTail.arcs.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out; // new head, old arc
    for (std::uint32_t v = 0; v < keptCount; ++v) {
        const std::uint32_t old = order[v];
        positions[v] = arcList.positions[old];
        out.clear();
        for (std::uint32_t i = byTail.firstOut[old]; i < byTail.firstOut[old + 1]; ++i) {
            const std::uint32_t head = newId[byTail.arcs[i].head];
            if (head == dropped)
                ++figures.droppedArcs;
            else
                out.emplace_back(head, i);
        }
        std::sort(out.begin(), out.end());
        for (const auto& [head, i] : out) {
            a.head.push_back(head);
            a.lengthInCm.push_back(byTail.arcs[i].lengthInCm);
            a.travelTimeInMs.push_back(byTail.arcs[i].travelTimeInMs);
        }
        a.firstOut[v + 1] = static_cast<std::uint32_t>(a.head.size());
    }
    for (std::uint32_t old = 0; old < nodeCount; ++old) {
        if (newId[old] == dropped)
            figures.droppedArcs += byTail.firstOut[old + 1] - byTail.firstOut[old];
    }

    // Reverse arcs grouped by head; within a group the tails come in
    // increasing order because the forward arcs are visited by tail.
    const std::uint32_t arcCount = static_cast<std::uint32_t>(a.head.size());
    a.reverseFirstOut = groupOffsets(keptCount, arcCount, [&](std::size_t i) { return a.head[i]; });
    a.reverseTail.resize(arcCount);
    a.reverseArc.resize(arcCount);
    std::vector<std::uint32_t> next(a.reverseFirstOut.begin(), a.reverseFirstOut.end() - 1);
    for (std::uint32_t tail = 0; tail < keptCount; ++tail) {
        for (std::uint32_t arc = a.firstOut[tail]; arc < a.firstOut[tail + 1]; ++arc) {
            const std::uint32_t r = next[a.head[arc]]++;
            a.reverseTail[r] = tail;
            a.reverseArc[r] = arc;
        }
    }
    a.head.shrink_to_fit();
    a.lengthInCm.shrink_to_fit();
    a.travelTimeInMs.shrink_to_fit();

    if (report != nullptr)
        *report = figures;
    return RoadGraph(std::move(a), std::move(positions));
}

} // namespace Graph
