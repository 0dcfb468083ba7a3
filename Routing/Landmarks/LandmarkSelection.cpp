/*
 * Chooses landmarks one after another and computes the distances of all nodes from and to each. A
 * round compares a random shortest-path tree with the bounds that the landmarks so far give, and
 * descends to where these fall short most. Each choice thus depends on the distances stored for
 * the earlier ones, so the rounds run in sequence and only the two distance searches within a
 * round run side by side. The arrays, kept per landmark while choosing, are turned into node-major
 * tables at the end.
 */
#include "Routing/Landmarks/LandmarkSelection.h"

#include "Routing/OneToAllDijkstra.h"
#include "Utilities/Assert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace Routing {
namespace {

// The distances of every node from (or to) one landmark.
std::vector<Distance> distancesOf(OneToAllDijkstra& search, std::uint32_t landmark,
                                  std::uint32_t numNodes) {
    search.run(landmark);
    // A node the search does not settle keeps infiniteDistance, which bound() and
    // LandmarkPotential read as unknown.
    std::vector<Distance> distances(numNodes, infiniteDistance);
    for (const std::uint32_t node : search.settledNodes())
        distances[node] = search.distance(node);
    return distances;
}

// Holds the state of one selection. The entries of chosen, from and to with the same index belong
// to the same landmark, and add() extends all three together.
class AvoidSelection {
public:
    AvoidSelection(const Graph::RoadGraph& graph, Graph::Metric metric,
                   const LandmarkOptions& options)
        : graph(graph), metric(metric), options(options), random(options.seed), tree(graph, metric),
          forward(graph, metric, SearchDirection::Forward),
          backward(graph, metric, SearchDirection::Backward), isLandmark(graph.numNodes(), false) {}

    Landmarks run() {
        const std::uint32_t n = graph.numNodes();
        const std::uint32_t count = std::min(options.count, n);
        const auto start = std::chrono::steady_clock::now();
        while (chosen.size() < count) {
            const std::uint32_t landmark = next();
            if (landmark == n)
                break; // every node is a landmark already
            add(landmark);
            if (options.progress != nullptr) {
                char line[160];
                std::snprintf(
                    line, sizeof line, "Landmarks (%s): %zu of %u chosen, %.1f s\n",
                    Graph::metricName(metric), chosen.size(), count,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
                *options.progress << line << std::flush;
            }
        }
        return Landmarks(metric, fingerprintOf(graph), interleave());
    }

private:
    // The distance from the root to `node` that the chosen landmarks can
    // vouch for.
    Distance bound(std::uint32_t root, std::uint32_t node) const {
        // With 300 from a landmark to the root and 1000 to the node, the node is at least 700 from
        // the root; with 900 from the root to the landmark and 400 from the node, at least 500;
        // the bound is then 700. Without landmarks it is 0, so the first round weighs nodes by
        // their whole distance. Infinity is the largest value, so the smaller side of each
        // comparison is finite.
        Distance best = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const Distance rootFrom = from[i][root];
            const Distance nodeFrom = from[i][node];
            const Distance rootTo = to[i][root];
            const Distance nodeTo = to[i][node];
            if (nodeFrom != infiniteDistance && rootFrom < nodeFrom)
                best = std::max(best, nodeFrom - rootFrom);
            if (rootTo != infiniteDistance && nodeTo < rootTo)
                best = std::max(best, rootTo - nodeTo);
        }
        return best;
    }

    // The next landmark, or the node count when none is left.
    std::uint32_t next() {
        const std::uint32_t n = graph.numNodes();
        // The range includes both ends, so n must not be 0; selectLandmarks() asserts that.
        std::uniform_int_distribution<std::uint32_t> anyNode(0, n - 1);
        const std::uint32_t root = anyNode(random);
        tree.run(root);
        const ArrayView<std::uint32_t> order = tree.settledNodes();
        // Subtree weights, children before parents: the settle order reversed.
        std::vector<std::uint64_t> size(n, 0);
        // The value n, which is no node's id, stands for no child.
        std::vector<std::uint32_t> heaviestChild(n, n);
        std::vector<bool> holdsLandmark(n, false);
        for (std::size_t i = order.size(); i-- > 0;) {
            const std::uint32_t node = order[i];
            if (isLandmark[node])
                holdsLandmark[node] = true;
            // This also drops what landmark-free children have added. They keep their own sizes,
            // so the search for the heaviest node below can still start from one of them.
            if (holdsLandmark[node])
                size[node] = 0;
            else
                size[node] += tree.distance(node) - bound(root, node);
            if (node == root)
                continue;
            const std::uint32_t parent = tree.parent(node);
            if (holdsLandmark[node]) {
                holdsLandmark[parent] = true;
                continue;
            }
            size[parent] += size[node];
            // If a node falls short by 5 itself and has children of size 7 and 12, its size is 24
            // and the child of 12 is its heaviest.
            if (heaviestChild[parent] == n || size[node] > size[heaviestChild[parent]])
                heaviestChild[parent] = node;
        }
        std::uint32_t node = n;
        for (const std::uint32_t candidate : order) {
            if (size[candidate] > 0 && (node == n || size[candidate] > size[node]))
                node = candidate;
        }
        if (node == n) {
            // The bounds are already exact on the whole tree: take any node
            // that is no landmark yet, the farthest from the root.
            for (std::size_t i = order.size(); i-- > 0;) {
                if (!isLandmark[order[i]])
                    return order[i];
            }
            // Every node the root reaches is a landmark, so take the lowest id among those it does
            // not reach.
            for (std::uint32_t v = 0; v < n; ++v) {
                if (!isLandmark[v])
                    return v;
            }
            return n;
        }
        // A child that holds a landmark is never the heaviest, so the walk
        // ends on a leaf of a subtree without one.
        while (heaviestChild[node] != n && size[heaviestChild[node]] > 0)
            node = heaviestChild[node];
        return node;
    }

    void add(std::uint32_t landmark) {
        const std::uint32_t n = graph.numNodes();
        ORVANE_ASSERT(!isLandmark[landmark], "node " << landmark << " chosen twice");
        isLandmark[landmark] = true;
        chosen.push_back(landmark);
        std::vector<Distance> toLandmark;
        // The thread uses only the backward search and writes only the local vector, while this
        // thread uses the forward search. The join must come before the vector is moved.
        std::thread behind([&] { toLandmark = distancesOf(backward, landmark, n); });
        from.push_back(distancesOf(forward, landmark, n));
        behind.join();
        to.push_back(std::move(toLandmark));
    }

    LandmarkArrays interleave() const {
        const std::size_t n = graph.numNodes();
        const std::size_t count = chosen.size();
        LandmarkArrays arrays;
        arrays.nodes = chosen;
        arrays.fromLandmark.resize(n * count);
        arrays.toLandmark.resize(n * count);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t v = 0; v < n; ++v) {
                // With 16 landmarks, landmark 2 of node 3 is at 3 * 16 + 2 = 50. A bound reads all
                // the values of a node, which are adjacent this way.
                arrays.fromLandmark[v * count + i] = from[i][v];
                arrays.toLandmark[v * count + i] = to[i][v];
            }
        }
        return arrays;
    }

    const Graph::RoadGraph& graph;
    const Graph::Metric metric;
    const LandmarkOptions& options;
    std::mt19937_64 random;
    OneToAllDijkstra tree;
    OneToAllDijkstra forward;
    OneToAllDijkstra backward;
    std::vector<bool> isLandmark;
    std::vector<std::uint32_t> chosen;
    // Per landmark, by node.
    std::vector<std::vector<Distance>> from;
    std::vector<std::vector<Distance>> to;
};

} // namespace

Landmarks selectLandmarks(const Graph::RoadGraph& graph, Graph::Metric metric,
                          const LandmarkOptions& options) {
    ORVANE_ASSERT(graph.numNodes() > 0, "landmarks of an empty graph");
    return AvoidSelection(graph, metric, options).run();
}

} // namespace Routing
