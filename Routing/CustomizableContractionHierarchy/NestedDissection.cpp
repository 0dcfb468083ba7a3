/*
 * Orders the nodes of a road graph by cutting it again and again, so that each separator follows
 * the parts it holds apart. The constructor makes an undirected adjacency that stays unchanged
 * from then on; dissect() copies out the piece it is given, splits it by connected components or
 * by inertialFlowSeparator, and calls itself on the parts. Upper levels may run two parts side by
 * side. They share the piece marks, the local indices and the progress counters, and the marks
 * tell each call which neighbours are its own.
 */
#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"

#include "Routing/CustomizableContractionHierarchy/InertialFlow.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>

namespace Routing {
namespace {

// Holds the graph and the options by reference, so both must live until run() returns.
class Dissection {
public:
    Dissection(const Graph::RoadGraph& graph, const NestedDissectionOptions& options)
        : graph(graph), options(options), pieceOf(graph.numNodes()), localIndex(graph.numNodes()),
          start(std::chrono::steady_clock::now()) {
        const std::uint32_t n = graph.numNodes();
        // Both directions of every arc, once each, without loops.
        firstEdge.assign(n + 1, 0);
        std::vector<std::vector<std::uint32_t>> lists(n);
        for (std::uint32_t u = 0; u < n; ++u) {
            for (std::uint32_t a = graph.firstOut(u); a < graph.endOut(u); ++a)
                lists[u].push_back(graph.head(a));
            for (std::uint32_t r = graph.firstIn(u); r < graph.endIn(u); ++r)
                lists[u].push_back(graph.tail(r));
            auto& list = lists[u];
            std::sort(list.begin(), list.end());
            // A road with arcs both ways shows up twice in a list, and a loop as the node itself;
            // both must go, since the flow expects each edge once from either end.
            list.erase(std::unique(list.begin(), list.end()), list.end());
            list.erase(std::remove(list.begin(), list.end(), u), list.end());
            firstEdge[u + 1] = firstEdge[u] + static_cast<std::uint32_t>(list.size());
        }
        neighbour.reserve(firstEdge[n]);
        for (auto& list : lists) {
            neighbour.insert(neighbour.end(), list.begin(), list.end());
            // Each list is freed as soon as it is copied, so the adjacency is not held twice in
            // full.
            std::vector<std::uint32_t>().swap(list);
        }
        // 0 stands for no piece, because the ids handed out start at 1.
        for (auto& piece : pieceOf)
            piece.store(0, std::memory_order_relaxed);
        const unsigned threads =
            options.threads == 0 ? Parallel::defaultThreads() : options.threads;
        // With 0 levels dissect() never starts another thread.
        parallelLevels = threads <= 1 ? 0 : Parallel::sideBySideLevels(threads);
    }

    std::vector<std::uint32_t> run() {
        std::vector<std::uint32_t> all(graph.numNodes());
        for (std::uint32_t u = 0; u < graph.numNodes(); ++u)
            all[u] = u;
        return dissect(std::move(all), 0);
    }

private:
    std::vector<std::uint32_t> dissect(std::vector<std::uint32_t> nodes, int depth) {
        // An empty part ends here as well, whatever the leaf size, so the code below always has at
        // least one node.
        if (nodes.size() <= options.leafSize) {
            ordered(nodes.size());
            return nodes;
        }
        // The counter is atomic, so pieces cut at the same time get different ids.
        const std::uint32_t id = nextPiece.fetch_add(1) + 1;
        // Overwrites the marks of the enclosing piece, which has already been copied out and no
        // longer needs them.
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            pieceOf[nodes[i]].store(id, std::memory_order_relaxed);
            localIndex[nodes[i]] = i;
        }
        UndirectedPiece piece;
        piece.firstEdge.assign(nodes.size() + 1, 0);
        piece.position.reserve(nodes.size());
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            const std::uint32_t u = nodes[i];
            for (std::uint32_t e = firstEdge[u]; e < firstEdge[u + 1]; ++e)
                if (pieceOf[neighbour[e]].load(std::memory_order_relaxed) == id)
                    piece.neighbour.push_back(localIndex[neighbour[e]]);
            // UnitFlow looks up twin edges by binary search, so each node's local neighbours must
            // ascend.
            std::sort(piece.neighbour.begin() + piece.firstEdge[i], piece.neighbour.end());
            piece.firstEdge[i + 1] = static_cast<std::uint32_t>(piece.neighbour.size());
            piece.position.push_back(graph.position(u));
        }

        // Apart pieces are ordered apart, with no separator between them.
        const std::vector<std::uint32_t> component = components(piece);
        const std::uint32_t numComponents =
            *std::max_element(component.begin(), component.end()) + 1;
        std::vector<std::vector<std::uint32_t>> parts;
        std::vector<std::uint32_t> separator;
        if (numComponents > 1) {
            parts.resize(numComponents);
            for (std::uint32_t i = 0; i < nodes.size(); ++i)
                parts[component[i]].push_back(nodes[i]);
        } else {
            const std::vector<std::uint8_t> side = inertialFlowSeparator(piece);
            parts.resize(2);
            for (std::uint32_t i = 0; i < nodes.size(); ++i) {
                if (side[i] == 2)
                    separator.push_back(nodes[i]);
                else
                    parts[side[i]].push_back(nodes[i]);
            }
        }
        // The copy and the node list are released before the recursion, so that the levels above
        // do not hold theirs while deeper ones run.
        piece = {};
        nodes = {};

        std::vector<std::vector<std::uint32_t>> orders(parts.size());
        if (depth < parallelLevels && parts.size() == 2) {
            // The task uses parts by reference, which is sound because this call waits for it
            // before returning. If the other half throws, the destructor of the future waits as
            // well.
            auto first = std::async(std::launch::async,
                                    [&] { return dissect(std::move(parts[0]), depth + 1); });
            orders[1] = dissect(std::move(parts[1]), depth + 1);
            // Results are stored by part and not by finishing time, so the order is the same for
            // any number of threads.
            orders[0] = first.get();
        } else {
            for (std::size_t p = 0; p < parts.size(); ++p)
                orders[p] = dissect(std::move(parts[p]), depth + 1);
        }
        std::vector<std::uint32_t> order;
        for (auto& part : orders)
            order.insert(order.end(), part.begin(), part.end());
        // Separator nodes get the highest ranks of the piece: parts {4, 1} and {3} with separator
        // {2} give 4, 1, 3, 2.
        order.insert(order.end(), separator.begin(), separator.end());
        // Leaves and separators are the only places that count nodes, so each node is counted once
        // and the total ends at the graph's size.
        ordered(separator.size());
        return order;
    }

    // Numbers the connected components from 0 in order of their lowest node. A node is marked when
    // it is pushed, so it enters the stack only once.
    static std::vector<std::uint32_t> components(const UndirectedPiece& piece) {
        const std::uint32_t n = piece.numNodes();
        std::vector<std::uint32_t> component(n, ~0u);
        std::vector<std::uint32_t> stack;
        std::uint32_t count = 0;
        for (std::uint32_t s = 0; s < n; ++s) {
            if (component[s] != ~0u)
                continue;
            component[s] = count;
            stack.push_back(s);
            while (!stack.empty()) {
                const std::uint32_t u = stack.back();
                stack.pop_back();
                for (std::uint32_t e = piece.firstEdge[u]; e < piece.firstEdge[u + 1]; ++e)
                    if (component[piece.neighbour[e]] == ~0u) {
                        component[piece.neighbour[e]] = count;
                        stack.push_back(piece.neighbour[e]);
                    }
            }
            ++count;
        }
        return component;
    }

    void ordered(std::size_t count) {
        // Each call gets its own stretch of the count, so exactly one call passes a given
        // hundredth, whichever thread it is on.
        const std::size_t before = done.fetch_add(count);
        if ((options.progress == nullptr && !options.ordered) || graph.numNodes() == 0)
            return;
        const std::size_t n = graph.numNodes();
        // With 2000 nodes, going from 15 to 25 moves from 0 to 1 percent and is reported; going
        // from 25 to 35 is not. A step over several hundredths is reported once.
        if (before * 100 / n == (before + count) * 100 / n)
            return;
        // The count is taken before the lock, so shares from different threads may arrive slightly
        // out of order.
        const std::lock_guard<std::mutex> lock(progressMutex);
        if (options.ordered)
            options.ordered(static_cast<double>(before + count) / n);
        // Every tenth is also a hundredth, so the earlier return skips no line.
        if (options.progress == nullptr || before * 10 / n == (before + count) * 10 / n)
            return;
        char line[128];
        std::snprintf(
            line, sizeof line, "Nested dissection: %3zu %% of %zu nodes ordered, %.1f s\n",
            (before + count) * 100 / n, n,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        *options.progress << line << std::flush;
    }

    const Graph::RoadGraph& graph;
    const NestedDissectionOptions& options;
    // Written by the constructor only, so all threads read the adjacency without a lock.
    std::vector<std::uint32_t> firstEdge;
    std::vector<std::uint32_t> neighbour;
    // The piece each node is in while it is cut; pieces cut side by side
    // touch each other's entries only to read them.
    std::vector<std::atomic<std::uint32_t>> pieceOf;
    // Needs no atomics: an entry is read only by the call whose piece holds the node, and pieces
    // cut side by side have no node in common.
    std::vector<std::uint32_t> localIndex;
    std::atomic<std::uint32_t> nextPiece{0};
    std::atomic<std::size_t> done{0};
    int parallelLevels = 0;
    std::mutex progressMutex;
    const std::chrono::steady_clock::time_point start;
};

} // namespace

std::vector<std::uint32_t> nestedDissectionOrder(const Graph::RoadGraph& graph,
                                                 const NestedDissectionOptions& options) {
    return Dissection(graph, options).run();
}

} // namespace Routing
