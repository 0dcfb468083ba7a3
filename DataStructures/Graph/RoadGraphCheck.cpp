#include "DataStructures/Graph/RoadGraphCheck.h"

#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace Graph {

namespace {

// Both metrics, travel time first, as the arrays of an arc.
using PerMetric = std::array<std::uint64_t, 2>;
constexpr Metric metrics[] = {Metric::TravelTime, Metric::Length};

// A few raw arrays: the views check every index, which the loops below
// would pay for ten million times over.
struct Arrays {
    explicit Arrays(const RoadGraph::Views& views)
        : firstOut(views.firstOut.data()), head(views.head.data()),
          reverseFirstOut(views.reverseFirstOut.data()), reverseTail(views.reverseTail.data()),
          reverseArc(views.reverseArc.data()), weights{views.travelTimeInMs.data(),
                                                       views.lengthInCm.data()},
          nodes(views.firstOut.size() - 1), arcs(views.head.size()) {}

    const std::uint32_t* firstOut;
    const std::uint32_t* head;
    const std::uint32_t* reverseFirstOut;
    const std::uint32_t* reverseTail;
    const std::uint32_t* reverseArc;
    const std::uint32_t* weights[2];
    std::size_t nodes;
    std::size_t arcs;
};

std::uint64_t saturatedSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Runs find(begin, end) over [0, count) in shares side by side and returns
// the problem of the lowest share that has one, so that the message does not
// depend on the threads.
template <typename FIND> std::string firstProblem(std::size_t count, FIND find) {
    const std::size_t shares =
        count < (1 << 16) ? 1 : std::min<std::size_t>(Parallel::defaultThreads(), 64);
    std::vector<std::string> problems(shares);
    Parallel::forEachIndex(
        shares,
        [&](unsigned, std::size_t s) {
            problems[s] = find(count * s / shares, count * (s + 1) / shares);
        },
        static_cast<unsigned>(shares), 1);
    for (const std::string& problem : problems)
        if (!problem.empty())
            return problem;
    return {};
}

// The deepest node of a breadth-first tree out of node 0 (over the reverse
// arcs: into node 0), by the weight of its tree path in each metric; false
// when the tree misses a node. The depths are kept in queue order, so that
// the only scattered reads are the graph's and a bit per node: ten million
// nodes take a few hundred milliseconds, not seconds. Depths saturate in 32
// bits: a depth that large fails the bound anyway.
bool deepestInTree(const Arrays& a, bool forward, PerMetric& deepest) {
    const std::uint32_t* first = forward ? a.firstOut : a.reverseFirstOut;
    const std::uint32_t* other = forward ? a.head : a.reverseTail;
    std::vector<std::uint64_t> reached((a.nodes + 63) / 64, 0);
    std::vector<std::uint32_t> queue(a.nodes);
    std::vector<std::array<std::uint32_t, 2>> depth(a.nodes);
    std::size_t queued = 1;
    queue[0] = 0;
    depth[0] = {0, 0};
    reached[0] = 1;
    std::uint32_t deepestDepth[2] = {0, 0};
    for (std::size_t next = 0; next < queued; ++next) {
        // The nodes a few places ahead in the queue are known: their arcs are
        // fetched while this one's are read.
        if (next + 16 < queued)
            __builtin_prefetch(first + queue[next + 16]);
        if (next + 8 < queued) {
            const std::uint32_t ahead = first[queue[next + 8]];
            __builtin_prefetch(other + ahead);
            if (!forward)
                __builtin_prefetch(a.reverseArc + ahead);
        }
        const std::uint32_t node = queue[next];
        const std::array<std::uint32_t, 2> here = depth[next];
        for (std::uint32_t r = first[node]; r < first[node + 1]; ++r) {
            const std::uint32_t to = other[r];
            std::uint64_t& word = reached[to / 64];
            const std::uint64_t bit = std::uint64_t{1} << (to % 64);
            if ((word & bit) != 0)
                continue;
            word |= bit;
            const std::uint32_t arc = forward ? r : a.reverseArc[r];
            for (int m = 0; m < 2; ++m) {
                const std::uint64_t d = std::uint64_t{here[m]} + a.weights[m][arc];
                depth[queued][m] = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(d, std::numeric_limits<std::uint32_t>::max()));
                deepestDepth[m] = std::max(deepestDepth[m], depth[queued][m]);
            }
            queue[queued++] = to;
        }
    }
    deepest = {deepestDepth[0], deepestDepth[1]};
    return queued == a.nodes;
}

// shortestPathWeightBound for both metrics.
PerMetric pathBounds(const Arrays& a) {
    if (a.nodes == 0)
        return {0, 0};
    // Each node's heaviest arc, summed in shares side by side.
    const std::size_t shares =
        a.nodes < (1 << 16) ? 1 : std::min<std::size_t>(Parallel::defaultThreads(), 64);
    std::vector<PerMetric> sums(shares, PerMetric{0, 0});
    Parallel::forEachIndex(
        shares,
        [&](unsigned, std::size_t s) {
            for (std::size_t node = a.nodes * s / shares; node < a.nodes * (s + 1) / shares;
                 ++node) {
                for (int m = 0; m < 2; ++m) {
                    std::uint32_t heaviest = 0;
                    for (std::uint32_t arc = a.firstOut[node]; arc < a.firstOut[node + 1]; ++arc)
                        heaviest = std::max(heaviest, a.weights[m][arc]);
                    sums[s][m] += heaviest; // 2^32 nodes of 2^32 each stay below 2^64
                }
            }
        },
        static_cast<unsigned>(shares), 1);
    PerMetric simple = {0, 0};
    for (const PerMetric& sum : sums)
        for (int m = 0; m < 2; ++m)
            simple[m] = saturatedSum(simple[m], sum[m]);

    // The two trees side by side.
    PerMetric out, in;
    bool reachedAll[2];
    if (a.nodes < (1 << 16)) {
        reachedAll[0] = deepestInTree(a, true, out);
        reachedAll[1] = deepestInTree(a, false, in);
    } else {
        std::thread backward([&] { reachedAll[1] = deepestInTree(a, false, in); });
        reachedAll[0] = deepestInTree(a, true, out);
        backward.join();
    }
    if (!reachedAll[0] || !reachedAll[1])
        return simple;
    return {std::min(simple[0], out[0] + in[0]), std::min(simple[1], out[1] + in[1])};
}

std::string quoted(const char* section) {
    return std::string("section '") + section + "'";
}

std::string offsetsProblem(const char* section, const std::uint32_t* offsets, std::size_t nodes,
                           std::size_t arcs) {
    if (offsets[0] != 0 || offsets[nodes] != arcs)
        return quoted(section) + " runs from " + std::to_string(offsets[0]) + " to " +
               std::to_string(offsets[nodes]) + ", expected 0 to " + std::to_string(arcs);
    return firstProblem(nodes, [&](std::size_t begin, std::size_t end) -> std::string {
        for (std::size_t node = begin; node < end; ++node)
            if (offsets[node + 1] < offsets[node])
                return quoted(section) + " falls from " + std::to_string(offsets[node]) + " to " +
                       std::to_string(offsets[node + 1]) + " after node " + std::to_string(node);
        return {};
    });
}

std::string nodesProblem(const char* section, const std::uint32_t* values, std::size_t count,
                         std::size_t nodes) {
    return firstProblem(count, [&](std::size_t begin, std::size_t end) -> std::string {
        for (std::size_t i = begin; i < end; ++i)
            if (values[i] >= nodes)
                return quoted(section) + " holds node " + std::to_string(values[i]) + " at " +
                       std::to_string(i) + ", beyond the " + std::to_string(nodes) + " nodes";
        return {};
    });
}

// Reverse arc r, among those entering v, must be a forward arc that leaves
// its tail and enters v. Forward arcs of different heads differ, so no arc
// appears twice when none does among the reverse arcs of one node.
std::string reverseArcsProblem(const Arrays& a) {
    return firstProblem(a.nodes, [&](std::size_t begin, std::size_t end) -> std::string {
        std::vector<std::uint32_t> entering;
        for (std::size_t node = begin; node < end; ++node) {
            const std::uint32_t first = a.reverseFirstOut[node];
            const std::uint32_t last = a.reverseFirstOut[node + 1];
            for (std::uint32_t r = first; r < last; ++r) {
                const std::uint32_t arc = a.reverseArc[r];
                const std::uint32_t tail = a.reverseTail[r];
                if (arc >= a.arcs || a.head[arc] != node || arc < a.firstOut[tail] ||
                    arc >= a.firstOut[tail + 1])
                    return quoted("reverseArc") + " holds arc " + std::to_string(arc) + " at " +
                           std::to_string(r) + ", which is not a forward arc from node " +
                           std::to_string(tail) + " to node " + std::to_string(node);
            }
            entering.assign(a.reverseArc + first, a.reverseArc + last);
            std::sort(entering.begin(), entering.end());
            const auto twice = std::adjacent_find(entering.begin(), entering.end());
            if (twice != entering.end())
                return quoted("reverseArc") + " holds arc " + std::to_string(*twice) +
                       " twice among the arcs entering node " + std::to_string(node);
        }
        return {};
    });
}

// The shortest text that reads back as the same double.
std::string number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string positionsProblem(const Geometry::Point* positions, std::size_t nodes) {
    return firstProblem(nodes, [&](std::size_t begin, std::size_t end) -> std::string {
        for (std::size_t node = begin; node < end; ++node) {
            const Geometry::Point& p = positions[node];
            if (!(std::isfinite(p.latitude) && std::isfinite(p.longitude) && p.latitude >= -90.0 &&
                  p.latitude <= 90.0 && p.longitude >= -180.0 && p.longitude <= 180.0))
                return quoted("positions") + " holds latitude " + number(p.latitude) +
                       " and longitude " + number(p.longitude) + " for node " +
                       std::to_string(node) + ", not within -90..90 and -180..180";
        }
        return {};
    });
}

std::string zeroWeightProblem(const Arrays& a, int m) {
    return firstProblem(a.arcs, [&](std::size_t begin, std::size_t end) -> std::string {
        for (std::size_t arc = begin; arc < end; ++arc)
            if (a.weights[m][arc] == 0)
                return "arc " + std::to_string(arc) + " has a " + metricName(metrics[m]) +
                       " of 0; every arc weighs at least 1";
        return {};
    });
}

} // namespace

std::uint64_t shortestPathWeightBound(const RoadGraph::Views& arrays, std::uint32_t numNodes,
                                      Metric metric) {
    if (numNodes == 0)
        return 0;
    return pathBounds(Arrays(arrays))[metric == Metric::TravelTime ? 0 : 1];
}

std::string roadGraphProblem(const RoadGraph::Views& views, ArrayView<Geometry::Point> positions) {
    if (positions.empty())
        return "it holds no nodes";
    const Arrays a(views);
    for (const auto& [section, offsets] :
         {std::pair{"firstOut", a.firstOut}, std::pair{"reverseFirstOut", a.reverseFirstOut}})
        if (std::string problem = offsetsProblem(section, offsets, a.nodes, a.arcs);
            !problem.empty())
            return problem;
    for (const auto& [section, values] :
         {std::pair{"head", a.head}, std::pair{"reverseTail", a.reverseTail}})
        if (std::string problem = nodesProblem(section, values, a.arcs, a.nodes); !problem.empty())
            return problem;
    if (std::string problem = reverseArcsProblem(a); !problem.empty())
        return problem;
    if (std::string problem = positionsProblem(positions.data(), a.nodes); !problem.empty())
        return problem;

    for (int m = 0; m < 2; ++m)
        if (std::string problem = zeroWeightProblem(a, m); !problem.empty())
            return problem;
    PerMetric heaviest = {0, 0};
    for (int m = 0; m < 2; ++m)
        if (a.arcs > 0)
            heaviest[m] = *std::max_element(a.weights[m], a.weights[m] + a.arcs);
    const PerMetric bounds = pathBounds(a);
    for (int m = 0; m < 2; ++m)
        if (saturatedSum(bounds[m], heaviest[m]) > maxPathWeight)
            return "arcs of a " + std::string(metricName(metrics[m])) + " of up to " +
                   std::to_string(heaviest[m]) + " and shortest paths bounded by " +
                   std::to_string(bounds[m]) + ": together beyond " +
                   std::to_string(maxPathWeight) + ", the most the searches sum exactly";
    return {};
}

} // namespace Graph
