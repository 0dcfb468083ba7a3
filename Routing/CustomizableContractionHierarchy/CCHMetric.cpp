#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"

#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Utilities/PageSharing.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>

namespace Routing {
namespace {

inline Distance sum(Distance a, Distance b) {
    const std::uint64_t total = std::uint64_t{a} + b;
    return total >= infiniteDistance ? infiniteDistance : static_cast<Distance>(total);
}

} // namespace

CCHMetric::CCHMetric(const CCHTopology& topology, const Graph::RoadGraph& graph,
                     Graph::Metric metric, unsigned threads)
    : cch(&topology), weightsMetric(metric) {
    if (threads == 0)
        threads = Parallel::defaultThreads();
    initialise(graph);
    customize(threads);
    perfect(threads);
}

void CCHMetric::initialise(const Graph::RoadGraph& graph) {
    const std::uint32_t m = cch->numArcs();
    up.assign(m, infiniteDistance);
    down.assign(m, infiniteDistance);
    unpackUp.assign(m, noUnpack);
    unpackDown.assign(m, noUnpack);
    const auto weights = graph.weights(weightsMetric);
    const auto& rank = cch->arrays().rankOfNode;
    for (std::uint32_t u = 0; u < graph.numNodes(); ++u) {
        for (std::uint32_t a = graph.firstOut(u); a < graph.endOut(u); ++a) {
            const std::uint32_t ru = rank[u], rv = rank[graph.head(a)];
            if (ru == rv)
                continue;
            const bool upwards = ru < rv;
            const std::uint32_t arc = upwards ? cch->findArc(ru, rv) : cch->findArc(rv, ru);
            std::vector<Distance>& weight = upwards ? up : down;
            if (weights[a] < weight[arc]) {
                weight[arc] = weights[a];
                (upwards ? unpackUp : unpackDown)[arc] = graphArcBit | a;
            }
        }
    }
}

void CCHMetric::customize(unsigned threads) {
    const auto& arrays = cch->arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    const auto& downFirst = cch->downFirst();
    const auto& downTail = cch->downTail();
    const auto& downArc = cch->downArc();
    const auto& levelFirst = cch->levelFirst();
    const auto& byLevel = cch->byLevel();
    // Pulls every lower triangle into the arcs of rank a; those of lower
    // ranks are final, since every lower neighbour is a descendant.
    const auto pull = [&](unsigned, std::size_t index) {
        const std::uint32_t a = byLevel[index];
        for (std::uint32_t i = downFirst[a]; i < downFirst[a + 1]; ++i) {
            const std::uint32_t v = downTail[i];
            const std::uint32_t va = downArc[i];
            const Distance vToA = up[va], aToV = down[va];
            std::uint32_t ab = upFirst[a];
            for (std::uint32_t vb = va + 1; vb < upFirst[v + 1]; ++vb) {
                const std::uint32_t b = upHead[vb];
                while (upHead[ab] != b)
                    ++ab;
                const Distance throughUp = sum(aToV, up[vb]);
                if (throughUp < up[ab]) {
                    up[ab] = throughUp;
                    unpackUp[ab] = v;
                }
                const Distance throughDown = sum(down[vb], vToA);
                if (throughDown < down[ab]) {
                    down[ab] = throughDown;
                    unpackDown[ab] = v;
                }
            }
        }
    };
    for (std::size_t h = 0; h + 1 < levelFirst.size(); ++h) {
        const std::size_t first = levelFirst[h], count = levelFirst[h + 1] - first;
        Parallel::forEachIndex(
            count, [&](unsigned thread, std::size_t i) { pull(thread, first + i); },
            count < 1024 ? 1u : threads);
    }
}

void CCHMetric::perfect(unsigned threads) {
    const auto& arrays = cch->arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    const auto& levelFirst = cch->levelFirst();
    const auto& byLevel = cch->byLevel();
    std::vector<Distance> bestUp = up, bestDown = down;
    // Rank v's arcs take the upper and intermediate triangles {v, u, w}
    // (u < w both above v) over the arc between u and w, final already:
    // all of v's higher neighbours are its ancestors, of greater height.
    const auto push = [&](unsigned, std::size_t index) {
        const std::uint32_t v = byLevel[index];
        for (std::uint32_t vu = upFirst[v]; vu < upFirst[v + 1]; ++vu) {
            const std::uint32_t u = upHead[vu];
            std::uint32_t uw = upFirst[u];
            for (std::uint32_t vw = vu + 1; vw < upFirst[v + 1]; ++vw) {
                const std::uint32_t w = upHead[vw];
                while (upHead[uw] != w)
                    ++uw;
                // v to w through u, and back.
                bestUp[vw] = std::min(bestUp[vw], sum(bestUp[vu], bestUp[uw]));
                bestDown[vw] = std::min(bestDown[vw], sum(bestDown[uw], bestDown[vu]));
                // v to u through w, and back.
                bestUp[vu] = std::min(bestUp[vu], sum(bestUp[vw], bestDown[uw]));
                bestDown[vu] = std::min(bestDown[vu], sum(bestUp[uw], bestDown[vw]));
            }
        }
    };
    for (std::size_t h = levelFirst.size() - 1; h-- > 0;) {
        const std::size_t first = levelFirst[h], count = levelFirst[h + 1] - first;
        Parallel::forEachIndex(
            count, [&](unsigned thread, std::size_t i) { push(thread, first + i); },
            count < 1024 ? 1u : threads);
    }
    queryUp.resize(up.size());
    queryDown.resize(down.size());
    for (std::size_t arc = 0; arc < up.size(); ++arc) {
        queryUp[arc] = up[arc] == bestUp[arc] ? up[arc] : infiniteDistance;
        queryDown[arc] = down[arc] == bestDown[arc] ? down[arc] : infiniteDistance;
    }
}

std::size_t CCHMetric::numKeptDirections() const {
    std::size_t kept = 0;
    for (std::size_t arc = 0; arc < queryUp.size(); ++arc)
        kept += (queryUp[arc] != infiniteDistance) + (queryDown[arc] != infiniteDistance);
    return kept;
}

void CCHMetric::shareWithChildren() const {
    for (const auto* array : {&up, &down, &queryUp, &queryDown, &unpackUp, &unpackDown})
        PageSharing::shareWithChildren(*array);
}

} // namespace Routing
