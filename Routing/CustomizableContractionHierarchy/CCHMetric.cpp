/*
 * Computes the weights of one metric over a fixed hierarchy in three passes, each building on the
 * one before. The first copies the graph's arc weights onto the hierarchy's arcs, the second
 * climbs the levels and shortens arcs by detours through lower ranks, and the third descends them
 * to find which directions a query can do without. Both level passes give one level at a time to a
 * team of threads and wait for it to finish. Within a level each rank writes only the arcs it is
 * the lower end of, so the weight arrays need no locks.
 */
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"

#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Utilities/PageSharing.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Routing {
namespace {

// Saturating: 64 bits keep the addition from wrapping, and an infinite operand gives an infinite
// total, so a missing arc never makes a finite detour.
inline Distance sum(Distance a, Distance b) {
    const std::uint64_t total = std::uint64_t{a} + b;
    return total >= infiniteDistance ? infiniteDistance : static_cast<Distance>(total);
}

// Threads that stay for all the levels of one pass: a level is often done
// in microseconds, far less than starting a thread takes.
class LevelTeam {
public:
    explicit LevelTeam(unsigned threads) {
        for (unsigned t = 1; t < threads; ++t)
            workers.emplace_back([this] { work(); });
    }
    ~LevelTeam() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            // The workers wait for a new generation and look at `stopping` only afterwards;
            // without this step they would sleep on and the joins would hang.
            ++generation;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    // body(i) for i in [0, count), on every thread when there are enough.
    void run(std::size_t count, const std::function<void(std::size_t)>& body) {
        // Small levels stay on the calling thread: with 8 threads, 7 of them workers, that is any
        // count below 32.
        if (workers.empty() || count < 4 * (workers.size() + 1)) {
            for (std::size_t i = 0; i < count; ++i)
                body(i);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Borrowed, not copied; it stays valid because this call returns only when no worker
            // uses it any more.
            task = &body;
            total = count;
            next.store(0);
            busy = workers.size();
            ++generation;
        }
        wake.notify_all();
        share();
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for every worker to leave share(), not just for the last index to be taken: a
        // straggler could otherwise draw from the counter after the next level resets it. The next
        // level also relies on all writes of this one being done.
        done.wait(lock, [this] { return busy == 0; });
    }

private:
    void share() {
        // About eight blocks per thread even out unequal items: 1000 items on 8 threads go in
        // blocks of 15. For 40 items the division gives 0, and a block of 0 would never advance
        // the counter.
        const std::size_t block = std::max<std::size_t>(1, total / (8 * (workers.size() + 1)));
        for (;;) {
            const std::size_t first = next.fetch_add(block);
            if (first >= total)
                return;
            const std::size_t end = std::min(total, first + block);
            for (std::size_t i = first; i < end; ++i)
                (*task)(i);
        }
    }

    void work() {
        // Equal to the initial generation, so a thread that first gets the lock after a level was
        // posted still takes part in it.
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return generation != seen; });
                seen = generation;
                if (stopping)
                    return;
            }
            share();
            const std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0)
                done.notify_one();
        }
    }

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::uint64_t generation = 0;
    bool stopping = false;
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t total = 0;
    std::atomic<std::size_t> next{0};
    std::size_t busy = 0;
};

} // namespace

// Keeps a pointer to the topology, which must outlive the metric; the graph is read only during
// construction.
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
            // A loop has no arc in the hierarchy and shortens no path.
            if (ru == rv)
                continue;
            const bool upwards = ru < rv;
            // An arc is stored under its lower rank, so a graph arc from rank 7 to rank 3 is
            // looked up as (3, 7) and sets the downward weight.
            const std::uint32_t arc = upwards ? cch->findArc(ru, rv) : cch->findArc(rv, ru);
            std::vector<Distance>& weight = upwards ? up : down;
            // Of parallel graph arcs the lightest wins, the first one on a tie, and the unpack
            // entry changes along with the weight.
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
    const auto pull = [&](std::size_t index) {
        const std::uint32_t a = byLevel[index];
        for (std::uint32_t i = downFirst[a]; i < downFirst[a + 1]; ++i) {
            const std::uint32_t v = downTail[i];
            const std::uint32_t va = downArc[i];
            const Distance vToA = up[va], aToV = down[va];
            std::uint32_t ab = upFirst[a];
            // Starting after va leaves only the neighbours b above a, as the heads of v ascend.
            for (std::uint32_t vb = va + 1; vb < upFirst[v + 1]; ++vb) {
                const std::uint32_t b = upHead[vb];
                // Merges two ascending lists, so `ab` never moves back for one v. There is no end
                // test: the topology must hold an arc between any two higher neighbours of v.
                while (upHead[ab] != b)
                    ++ab;
                const Distance throughUp = sum(aToV, up[vb]);
                // With a to v at 5 and v to b at 7, a weight of 15 drops to 12 and unpacks through
                // v. On a tie the earlier entry stays.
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
    LevelTeam team(threads);
    for (std::size_t h = 0; h + 1 < levelFirst.size(); ++h) {
        const std::size_t first = levelFirst[h];
        team.run(levelFirst[h + 1] - first, [&](std::size_t i) { pull(first + i); });
    }
}

void CCHMetric::perfect(unsigned threads) {
    const auto& arrays = cch->arrays();
    const std::uint32_t* upFirst = arrays.upFirst.data();
    const std::uint32_t* upHead = arrays.upHead.data();
    const auto& levelFirst = cch->levelFirst();
    const auto& byLevel = cch->byLevel();
    // Works on copies, since unpacking follows the customized weights, which must keep matching
    // their unpack entries.
    std::vector<Distance> bestUp = up, bestDown = down;
    // Rank v's arcs take the upper and intermediate triangles {v, u, w}
    // (u < w both above v) over the arc between u and w, final already:
    // all of v's higher neighbours are its ancestors, of greater height.
    const auto push = [&](std::size_t index) {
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
    LevelTeam team(threads);
    // From the top level down, the reverse of customize(), because push() reads the finished arcs
    // of higher ranks.
    for (std::size_t h = levelFirst.size() - 1; h-- > 0;) {
        const std::size_t first = levelFirst[h];
        team.run(levelFirst[h + 1] - first, [&](std::size_t i) { push(first + i); });
    }
    queryUp.resize(up.size());
    queryDown.resize(down.size());
    for (std::size_t arc = 0; arc < up.size(); ++arc) {
        // A direction customized to 12 whose true distance is 9 becomes infinite here; one that
        // equals its distance stays, even if another path ties with it.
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
    using Array = const std::vector<std::uint32_t>*;
    // One pointer type fits both the weights and the unpack entries only while Distance is
    // std::uint32_t.
    for (const Array array : {Array{&up}, Array{&down}, Array{&queryUp}, Array{&queryDown},
                              Array{&unpackUp}, Array{&unpackDown}})
        PageSharing::shareWithChildren(*array);
}

} // namespace Routing
