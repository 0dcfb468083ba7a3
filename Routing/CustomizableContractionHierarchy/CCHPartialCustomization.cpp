#include "Routing/CustomizableContractionHierarchy/CCHPartialCustomization.h"

#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>
#include <utility>

namespace Routing {
namespace {

inline Distance sum(Distance a, Distance b) {
    const std::uint64_t total = std::uint64_t{a} + b;
    return total >= infiniteDistance ? infiniteDistance : static_cast<Distance>(total);
}

// The tail of a forward arc.
std::uint32_t tailOf(const Graph::RoadGraph& graph, std::uint32_t arc) {
    const auto& firstOut = graph.arrays().firstOut;
    return static_cast<std::uint32_t>(std::upper_bound(firstOut.begin(), firstOut.end(), arc) -
                                      firstOut.begin() - 1);
}

} // namespace

CCHPartialCustomization::CCHPartialCustomization(const CCHMetric& metric,
                                                 const Graph::RoadGraph& graph,
                                                 const ArcChanges& changes)
    : metric(metric) {
    ORVANE_ASSERT(metric.applied == nullptr, "closures are applied to the metric already");
    const CCHTopology& cch = metric.topology();
    const auto& arrays = cch.arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    const auto& rank = arrays.rankOfNode;
    const auto& nodeOfRank = arrays.nodeOfRank;
    const auto& downFirst = cch.downFirst();
    const auto& downTail = cch.downTail();
    const auto& downArc = cch.downArc();
    const auto weights = graph.weights(metric.metric());
    const int changed = ArcChanges::index(metric.metric());
    std::vector<Distance>& up = metric.up;
    std::vector<Distance>& down = metric.down;
    std::vector<std::uint32_t>& unpackUp = metric.unpackUp;
    std::vector<std::uint32_t>& unpackDown = metric.unpackDown;

    // Hierarchy arcs to customize again, by lower rank: the arcs an arc's
    // value rests on all have lower ones.
    using Entry = std::pair<std::uint32_t, std::uint32_t>; // lower rank, arc
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    // An arc is queued by arcs of lower rank only, all of them done before
    // it: once queued, it stays marked.
    std::unordered_set<std::uint32_t> queued;
    const auto enqueue = [&](std::uint32_t low, std::uint32_t arc) {
        if (queued.insert(arc).second)
            queue.push({low, arc});
    };
    for (const ArcChanges::Change& change : changes.all()) {
        const std::uint32_t from = rank[tailOf(graph, change.arc)];
        const std::uint32_t to = rank[graph.head(change.arc)];
        if (from == to)
            continue;
        const std::uint32_t low = std::min(from, to);
        enqueue(low, cch.findArc(low, std::max(from, to)));
    }

    // The graph arc from node `from` to `to` as the input of a direction.
    const auto input = [&](std::uint32_t from, std::uint32_t to, Distance& weight,
                           std::uint32_t& unpack) {
        for (std::uint32_t arc = graph.firstOut(from); arc < graph.endOut(from); ++arc) {
            if (graph.head(arc) != to)
                continue;
            const Distance w = changes.weight(arc, changed, weights[arc]);
            if (w != ArcChanges::closed && w < weight) {
                weight = w;
                unpack = graphArcBit | arc;
            }
        }
    };

    // Rank by rank: the arcs of rank a queued, customized again, then the
    // arcs their changes may reach, from the old weights of a's arcs.
    std::vector<std::uint32_t> batch, changedAt;
    std::vector<Distance> oldUp, oldDown;
    while (!queue.empty()) {
        const std::uint32_t a = queue.top().first;
        batch.clear();
        while (!queue.empty() && queue.top().first == a) {
            batch.push_back(queue.top().second);
            queue.pop();
        }
        const std::uint32_t first = upFirst[a], end = upFirst[a + 1];
        oldUp.assign(up.begin() + first, up.begin() + end);
        oldDown.assign(down.begin() + first, down.begin() + end);
        changedAt.clear();
        for (const std::uint32_t ab : batch) {
            const std::uint32_t b = upHead[ab];
            ++recomputed;
            // As customization computes it: the input arc, then the lower
            // triangles by ascending middle, a tie keeping the earlier.
            Distance newUp = infiniteDistance, newDown = infiniteDistance;
            std::uint32_t newUnpackUp = CCHMetric::noUnpack, newUnpackDown = CCHMetric::noUnpack;
            input(nodeOfRank[a], nodeOfRank[b], newUp, newUnpackUp);
            input(nodeOfRank[b], nodeOfRank[a], newDown, newUnpackDown);
            // The middles are the tails both a and b have below them: the
            // two lists, ascending, intersected (the shorter one stepped
            // through, the longer one searched ahead when much longer), so
            // that the reads stay in two runs of memory.
            const std::uint32_t* aTail = downTail.data() + downFirst[a];
            const std::uint32_t* aEnd = downTail.data() + downFirst[a + 1];
            const std::uint32_t* bTail = downTail.data() + downFirst[b];
            const std::uint32_t* bEnd = downTail.data() + downFirst[b + 1];
            const bool search = 8 * (aEnd - aTail) < bEnd - bTail;
            while (aTail != aEnd && bTail != bEnd) {
                if (*aTail < *bTail) {
                    ++aTail;
                    continue;
                }
                if (*bTail < *aTail) {
                    bTail = search ? std::lower_bound(bTail, bEnd, *aTail) : bTail + 1;
                    continue;
                }
                const std::uint32_t v = *aTail;
                const std::uint32_t va = downArc[aTail - downTail.data()];
                const std::uint32_t vb = downArc[bTail - downTail.data()];
                ++aTail;
                ++bTail;
                const Distance throughUp = sum(down[va], up[vb]);
                if (throughUp < newUp) {
                    newUp = throughUp;
                    newUnpackUp = v;
                }
                const Distance throughDown = sum(down[vb], up[va]);
                if (throughDown < newDown) {
                    newDown = throughDown;
                    newUnpackDown = v;
                }
            }
            ORVANE_ASSERT(newUp >= up[ab] && newDown >= down[ab],
                          "closures shortened hierarchy arc " << ab);
            const bool weightChanged = newUp != up[ab] || newDown != down[ab];
            if (!weightChanged && newUnpackUp == unpackUp[ab] && newUnpackDown == unpackDown[ab])
                continue;
            undo.push_back({ab, up[ab], down[ab], unpackUp[ab], unpackDown[ab]});
            up[ab] = newUp;
            down[ab] = newDown;
            unpackUp[ab] = newUnpackUp;
            unpackDown[ab] = newUnpackDown;
            if (weightChanged)
                changedAt.push_back(ab - first);
        }
        // {a, b, c} is a lower triangle of {b, c} for every other higher
        // neighbour c of a. Closures only lengthen, so {b, c} changes only
        // where its way was this triangle's (it unpacks through a, and the
        // old way was as short): a way through another middle that changed
        // queues it from there, and one by its input arc is queued as
        // changed.
        const auto tight = [&](Distance oldWay, Distance now) {
            return oldWay != infiniteDistance && oldWay == now;
        };
        for (const std::uint32_t j : changedAt) {
            const std::uint32_t b = upHead[first + j];
            // c above b: b's arcs in the same order as a's.
            std::uint32_t bc = upFirst[b];
            for (std::uint32_t k = j + 1; k < end - first; ++k) {
                const std::uint32_t c = upHead[first + k];
                while (upHead[bc] != c)
                    ++bc;
                if ((tight(sum(oldDown[j], oldUp[k]), up[bc]) && unpackUp[bc] == a) ||
                    (tight(sum(oldDown[k], oldUp[j]), down[bc]) && unpackDown[bc] == a))
                    enqueue(b, bc);
            }
            // c below b.
            for (std::uint32_t k = 0; k < j; ++k) {
                const std::uint32_t c = upHead[first + k];
                const std::uint32_t cb = cch.findArc(c, b);
                if ((tight(sum(oldDown[k], oldUp[j]), up[cb]) && unpackUp[cb] == a) ||
                    (tight(sum(oldDown[j], oldUp[k]), down[cb]) && unpackDown[cb] == a))
                    enqueue(c, cb);
            }
        }
    }
    metric.applied = &changes;
}

CCHPartialCustomization::~CCHPartialCustomization() {
    for (auto saved = undo.rbegin(); saved != undo.rend(); ++saved) {
        metric.up[saved->arc] = saved->up;
        metric.down[saved->arc] = saved->down;
        metric.unpackUp[saved->arc] = saved->unpackUp;
        metric.unpackDown[saved->arc] = saved->unpackDown;
    }
    metric.applied = nullptr;
}

} // namespace Routing
