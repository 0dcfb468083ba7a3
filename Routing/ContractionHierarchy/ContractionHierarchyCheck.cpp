#include "Routing/ContractionHierarchy/ContractionHierarchyCheck.h"

#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace Routing {

namespace {

struct Direction {
    const char* name; // of the arrays, as in the section names
    ArrayView<std::uint32_t> first;
    ArrayView<HierarchyArc> arcs;
    ArrayView<std::uint32_t> unpack;
};

std::string offsetsProblem(const char* name, ArrayView<std::uint32_t> first, std::size_t arcs) {
    const std::size_t n = first.size() - 1;
    if (first[0] != 0 || first[n] != arcs)
        return std::string(name) + "First runs from " + std::to_string(first[0]) + " to " +
               std::to_string(first[n]) + ", expected 0 to " + std::to_string(arcs);
    for (std::size_t r = 0; r < n; ++r)
        if (first[r + 1] < first[r])
            return std::string(name) + "First falls after rank " + std::to_string(r);
    return {};
}

// Finds, for a rank and another node, the last arc of the rank's list that
// joins it, as the query's unpacking picks it. Where a hierarchy has a dense
// core (the length metric's), every shortcut through it asks a list of
// hundreds of arcs: the lists longer than a few cache lines are indexed,
// each by its arcs' nodes and arcs in order, so that a look-up there is a
// binary search, not a scan.
class ArcFinder {
public:
    explicit ArcFinder(const Direction& list) : list(list) {
        const std::size_t n = list.first.size() - 1;
        indexFirst.assign(n + 1, 0);
        for (std::size_t r = 0; r < n; ++r)
            indexFirst[r + 1] =
                indexFirst[r] +
                (isLong(static_cast<std::uint32_t>(r)) ? list.first[r + 1] - list.first[r] : 0);
        index.resize(indexFirst[n]);
        Parallel::forEachIndex(n, [&](unsigned, std::size_t r) {
            if (indexFirst[r] == indexFirst[r + 1])
                return;
            Entry* at = index.data() + indexFirst[r];
            for (std::uint32_t a = list.first[r]; a < list.first[r + 1]; ++a)
                *at++ = {list.arcs[a].node, a};
            std::sort(index.data() + indexFirst[r], at);
        });
    }

    // False if there is none.
    bool find(std::uint32_t rank, std::uint32_t other, std::uint32_t& found) const {
        if (!isLong(rank)) {
            bool any = false;
            for (std::uint32_t a = list.first[rank]; a < list.first[rank + 1]; ++a)
                if (list.arcs[a].node == other) {
                    found = a;
                    any = true;
                }
            return any;
        }
        const Entry* begin = index.data() + indexFirst[rank];
        const Entry* end = index.data() + indexFirst[rank + 1];
        // The first arc beyond `other`; the one before it is its last arc.
        const Entry* after = std::upper_bound(
            begin, end, other, [](std::uint32_t node, const Entry& e) { return node < e.first; });
        if (after == begin || (after - 1)->first != other)
            return false;
        found = (after - 1)->second;
        return true;
    }

    static constexpr std::uint32_t scannedArcs = 16;

private:
    bool isLong(std::uint32_t rank) const {
        return list.first[rank + 1] - list.first[rank] > scannedArcs;
    }

    // An arc's node and the arc: in order, the last arc to a node is the
    // last entry of the node.
    using Entry = std::pair<std::uint32_t, std::uint32_t>;

    const Direction& list;
    std::vector<std::uint32_t> indexFirst;
    std::vector<Entry> index;
};

// The problem of the lowest rank that has one, or none. Ranks are checked
// side by side: a country-sized hierarchy has a hundred million arcs, and
// the server checks it at every start. `check` returns the empty text,
// which costs nothing, for a rank without problems.
template <typename CHECK> std::string firstProblem(std::size_t ranks, CHECK check) {
    std::atomic<std::size_t> first{ranks};
    Parallel::forEachIndex(ranks, [&](unsigned, std::size_t r) {
        if (r >= first.load(std::memory_order_relaxed) || check(r).empty())
            return;
        std::size_t seen = first.load();
        while (r < seen && !first.compare_exchange_weak(seen, r)) {
        }
    });
    return first < ranks ? check(first) : std::string();
}

} // namespace

std::string contractionHierarchyProblem(const ContractionHierarchy::Views& arrays,
                                        const Graph::RoadGraph& graph, Graph::Metric metric) {
    const std::size_t n = graph.numNodes();
    if (arrays.rankOfNode.size() != n || arrays.nodeOfRank.size() != n ||
        arrays.upFirst.size() != n + 1 || arrays.downFirst.size() != n + 1 ||
        arrays.upUnpack.size() != arrays.up.size() ||
        arrays.downUnpack.size() != arrays.down.size())
        return "has arrays of sizes that do not fit together or the graph's " + std::to_string(n) +
               " nodes";
    for (std::size_t r = 0; r < n; ++r)
        if (arrays.nodeOfRank[r] >= n || arrays.rankOfNode[arrays.nodeOfRank[r]] != r)
            return "has ranks that are not a permutation of the nodes (at rank " +
                   std::to_string(r) + ")";

    if (arrays.coreSize > n)
        return "has a core of " + std::to_string(arrays.coreSize) + " nodes, beyond the graph's " +
               std::to_string(n);
    // Among the core's ranks an arc may lead to any other.
    const std::size_t coreFirst = n - arrays.coreSize;

    const Direction up{"up", arrays.upFirst, arrays.up, arrays.upUnpack};
    const Direction down{"down", arrays.downFirst, arrays.down, arrays.downUnpack};
    for (const Direction* list : {&up, &down}) {
        if (std::string problem = offsetsProblem(list->name, list->first, list->arcs.size());
            !problem.empty())
            return "has " + problem;
        const std::string problem = firstProblem(n, [&](std::uint32_t r) -> std::string {
            for (std::uint32_t a = list->first[r]; a < list->first[r + 1]; ++a) {
                const std::uint32_t other = list->arcs[a].node;
                if (other >= n || other == r || (other < r && other < coreFirst))
                    return "has " + std::string(list->name) + " arc " + std::to_string(a) +
                           " from rank " + std::to_string(r) + " to rank " + std::to_string(other) +
                           (coreFirst == n ? ", not to a higher one"
                                           : ", not to a higher one nor within the core from "
                                             "rank " +
                                                 std::to_string(coreFirst));
            }
            return {};
        });
        if (!problem.empty())
            return problem;
    }

    const ArrayView<std::uint32_t> weights = graph.weights(metric);
    const ArcFinder downArcs(down), upArcs(up);
    for (const Direction* list : {&up, &down}) {
        const bool upward = list == &up;
        const std::string problem = firstProblem(n, [&](std::uint32_t r) -> std::string {
            for (std::uint32_t a = list->first[r]; a < list->first[r + 1]; ++a) {
                // The arc joins `from` to `to` (ranks); a downward one comes
                // from the higher rank.
                const std::uint32_t from = upward ? r : list->arcs[a].node;
                const std::uint32_t to = upward ? list->arcs[a].node : r;
                const std::uint32_t unpack = list->unpack[a];
                // Named only once a problem is found.
                const auto which = [&] {
                    return std::string(list->name) + " arc " + std::to_string(a) + " (rank " +
                           std::to_string(from) + " to " + std::to_string(to) + ")";
                };
                if ((unpack & graphArcBit) != 0) {
                    const std::uint32_t arc = unpack & ~graphArcBit;
                    const std::uint32_t tail = arrays.nodeOfRank[from];
                    if (arc >= graph.numArcs() || arc < graph.firstOut(tail) ||
                        arc >= graph.endOut(tail) || graph.head(arc) != arrays.nodeOfRank[to] ||
                        weights[arc] != list->arcs[a].weight)
                        return "has " + which() + " that is not graph arc " + std::to_string(arc) +
                               " of the same ends and weight";
                    continue;
                }
                std::uint32_t firstHalf = 0, secondHalf = 0;
                if (unpack >= from || unpack >= to || !downArcs.find(unpack, from, firstHalf) ||
                    !upArcs.find(unpack, to, secondHalf))
                    return "has " + which() + " that is no shortcut through rank " +
                           std::to_string(unpack);
                if (std::uint64_t{arrays.down[firstHalf].weight} + arrays.up[secondHalf].weight !=
                    list->arcs[a].weight)
                    return "has " + which() + " whose weight " +
                           std::to_string(list->arcs[a].weight) +
                           " is not that of its halves through rank " + std::to_string(unpack);
            }
            return {};
        });
        if (!problem.empty())
            return problem;
    }
    return {};
}

} // namespace Routing
