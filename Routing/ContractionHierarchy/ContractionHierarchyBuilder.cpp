#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"

#include "Routing/AddressableHeap.h"
#include "Utilities/Assert.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace Routing {
namespace {

constexpr std::uint32_t infinity = std::numeric_limits<std::uint32_t>::max();

struct Edge {
    std::uint32_t other;
    std::uint32_t weight;
    // A middle node id, or a graph arc id with graphArcBit.
    std::uint32_t unpack;
    // Arcs of the graph that the edge stands for.
    std::uint32_t hops;
};

struct Shortcut {
    std::uint32_t tail;
    std::uint32_t head;
    std::uint32_t weight;
    std::uint32_t unpack;
    std::uint32_t hops;
};

// Runs body(thread, index) for every index below `count`. A thread for every
// 16 items at most: a round late in the contraction has few cheap items, and
// on a busy machine each thread started costs more than it takes over. Small
// blocks, since late rounds have few nodes but each costs much.
template <typename BODY> void parallelFor(unsigned threads, std::size_t count, BODY&& body) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, (count + 15) / 16));
    const std::size_t block =
        std::max<std::size_t>(1, std::min<std::size_t>(64, count / (std::max(1u, threads) * 16)));
    Parallel::forEachIndex(count, body, threads, block);
}

// A bounded Dijkstra on the remaining graph. Its state is stamped per run,
// so a search costs only what it touches.
class WitnessSearch {
public:
    explicit WitnessSearch(std::uint32_t numNodes)
        : state(numNodes, State{0, 0, 0}), queue(numNodes) {}

    // Marks a target of the next run.
    void markTarget(std::uint32_t node) { state[node].target = round + 1; }

    // From `source`, never through `avoid` nor a node that `skip` marks;
    // stops beyond `limit`, after `settledLimit` nodes or once every marked
    // target is settled.
    void run(const std::vector<std::vector<Edge>>& out, const std::vector<std::uint8_t>& skip,
             std::uint32_t source, std::uint32_t avoid, std::uint32_t limit, std::uint32_t targets,
             std::uint32_t settledLimit) {
        ++round;
        queue.clear();
        state[source].distance = 0;
        state[source].reached = round;
        queue.push(source, 0);
        std::uint32_t settled = 0;
        while (!queue.empty()) {
            const auto [dist, node] = queue.pop();
            if (dist > limit || ++settled > settledLimit)
                break;
            if (state[node].target == round && --targets == 0)
                break;
            for (const Edge& edge : out[node]) {
                const std::uint32_t candidate = dist + edge.weight;
                State& next = state[edge.other];
                if (next.reached == round) {
                    if (candidate < next.distance) {
                        next.distance = candidate;
                        // A settled node is never improved: weights are not negative.
                        queue.decreaseKey(edge.other, candidate);
                    }
                    continue;
                }
                if (edge.other == avoid || skip[edge.other] || candidate > limit)
                    continue;
                next.reached = round;
                next.distance = candidate;
                queue.push(edge.other, candidate);
            }
        }
    }

    std::uint32_t distanceTo(std::uint32_t node) const {
        return state[node].reached == round ? state[node].distance : infinity;
    }

private:
    struct State {
        std::uint32_t distance;
        std::uint32_t reached;
        std::uint32_t target;
    };
    std::vector<State> state;
    AddressableHeap<std::uint32_t> queue;
    std::uint32_t round = 0;
};

class Contraction {
public:
    Contraction(const Graph::RoadGraph& graph, Graph::Metric metric,
                const ContractionOptions& options)
        : numNodes(graph.numNodes()), options(options),
          threads(contractionThreads(options, numNodes)), out(numNodes), in(numNodes),
          contracted(numNodes, 0), level(numNodes, 0), priority(numNodes, 0),
          rank(numNodes, infinity) {
        ORVANE_ASSERT(graph.numArcs() < graphArcBit,
                      graph.numArcs() << " arcs: arc ids need a bit of their own");
        const ArrayView<std::uint32_t> weights = graph.weights(metric);
        for (std::uint32_t tail = 0; tail < numNodes; ++tail) {
            for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc) {
                const std::uint32_t head = graph.head(arc);
                if (head == tail)
                    continue;
                addOrLower(out[tail], {head, weights[arc], graphArcBit | arc, 1});
                addOrLower(in[head], {tail, weights[arc], graphArcBit | arc, 1});
            }
        }
        for (unsigned t = 0; t < threads; ++t)
            searches.emplace_back(numNodes);
        shortcutsOfThread.resize(threads);
    }

    ContractionHierarchy run(Graph::Metric metric, const GraphFingerprint& fingerprint) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint32_t> remaining(numNodes);
        for (std::uint32_t node = 0; node < numNodes; ++node)
            remaining[node] = node;
        rate(remaining);

        std::vector<std::vector<Edge>> upOut(numNodes), upIn(numNodes);
        std::vector<std::uint8_t> chosen(numNodes, 0);
        // Position in `touched` plus one, 0 for a node not touched.
        std::vector<std::uint32_t> touchedIndex(numNodes, 0);
        std::vector<Shortcut> added;
        std::vector<std::uint32_t> byTail, byHead, firstByTail, firstByHead;
        std::uint32_t nextRank = 0;
        std::size_t shortcuts = 0;
        while (!remaining.empty()) {
            // The independent set: nodes that beat all remaining neighbours.
            parallelFor(threads, remaining.size(), [&](unsigned, std::size_t i) {
                const std::uint32_t node = remaining[i];
                chosen[node] = isLocalMinimum(node);
            });
            std::vector<std::uint32_t> batch;
            for (const std::uint32_t node : remaining)
                if (chosen[node])
                    batch.push_back(node);
            for (const std::uint32_t node : batch)
                contracted[node] = 1;

            for (auto& list : shortcutsOfThread)
                list.clear();
            listSearches(batch);
            parallelFor(threads, searchItems.size(), [&](unsigned thread, std::size_t i) {
                findShortcuts(thread, searchItems[i], &shortcutsOfThread[thread],
                              options.witnessSettledLimit);
            });

            std::vector<std::uint32_t> touched;
            for (const std::uint32_t node : batch) {
                rank[node] = nextRank++;
                for (const std::vector<Edge>* list : {&out[node], &in[node]})
                    for (const Edge& edge : *list)
                        if (touchedIndex[edge.other] == 0) {
                            touched.push_back(edge.other);
                            touchedIndex[edge.other] = static_cast<std::uint32_t>(touched.size());
                        }
            }
            // Each touched node drops its arcs to the contracted ones; no two
            // threads share a node.
            parallelFor(threads, touched.size(),
                        [&](unsigned, std::size_t i) { dropContracted(touched[i]); });
            // Every shortcut joins two touched nodes; each thread inserts
            // into the lists of its own nodes.
            added.clear();
            for (const auto& list : shortcutsOfThread)
                added.insert(added.end(), list.begin(), list.end());
            shortcuts += added.size();
            const auto groupBy = [&](std::uint32_t Shortcut::*end,
                                     std::vector<std::uint32_t>& first,
                                     std::vector<std::uint32_t>& order) {
                first.assign(touched.size() + 1, 0);
                for (const Shortcut& shortcut : added)
                    ++first[touchedIndex[shortcut.*end]];
                for (std::size_t i = 1; i <= touched.size(); ++i)
                    first[i] += first[i - 1];
                order.resize(added.size());
                std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
                for (std::uint32_t k = 0; k < added.size(); ++k)
                    order[next[touchedIndex[added[k].*end] - 1]++] = k;
            };
            groupBy(&Shortcut::tail, firstByTail, byTail);
            groupBy(&Shortcut::head, firstByHead, byHead);
            parallelFor(threads, touched.size(), [&](unsigned, std::size_t i) {
                const std::uint32_t node = touched[i];
                for (std::uint32_t k = firstByTail[i]; k < firstByTail[i + 1]; ++k) {
                    const Shortcut& shortcut = added[byTail[k]];
                    addOrLower(out[node],
                               {shortcut.head, shortcut.weight, shortcut.unpack, shortcut.hops});
                }
                for (std::uint32_t k = firstByHead[i]; k < firstByHead[i + 1]; ++k) {
                    const Shortcut& shortcut = added[byHead[k]];
                    addOrLower(in[node],
                               {shortcut.tail, shortcut.weight, shortcut.unpack, shortcut.hops});
                }
            });
            for (const std::uint32_t node : batch) {
                upOut[node] = std::move(out[node]);
                upIn[node] = std::move(in[node]);
                out[node] = {};
                in[node] = {};
            }
            for (const std::uint32_t node : touched)
                touchedIndex[node] = 0;
            rate(touched);
            remaining.erase(std::remove_if(remaining.begin(), remaining.end(),
                                           [&](std::uint32_t node) { return contracted[node]; }),
                            remaining.end());

            if (options.progress) {
                ContractionProgress progress;
                progress.metric = metric;
                progress.contracted = nextRank;
                progress.numNodes = numNodes;
                progress.shortcuts = shortcuts;
                progress.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!options.progress(progress))
                    throw ContractionStopped();
            }
        }
        return assemble(metric, fingerprint, upOut, upIn);
    }

private:
    static void addOrLower(std::vector<Edge>& list, const Edge& added) {
        for (Edge& edge : list) {
            if (edge.other == added.other) {
                if (added.weight < edge.weight)
                    edge = added;
                return;
            }
        }
        list.push_back(added);
    }

    // Ties go to a hash of the id, so that neighbouring nodes of equal
    // priority (common on a grid) are not all refused.
    bool before(std::uint32_t a, std::uint32_t b) const {
        if (priority[a] != priority[b])
            return priority[a] < priority[b];
        const std::uint32_t ha = scramble(a), hb = scramble(b);
        return ha != hb ? ha < hb : a < b;
    }
    static std::uint32_t scramble(std::uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return x;
    }

    bool isLocalMinimum(std::uint32_t node) const {
        for (const std::vector<Edge>* list : {&out[node], &in[node]})
            for (const Edge& edge : *list)
                if (before(edge.other, node))
                    return false;
        return true;
    }

    // Witness searches from each in-neighbour; a shortcut u -> w through
    // `node` is needed when no other path is as short. `found` nullptr only
    // counts them.
    struct Count {
        std::uint32_t shortcuts = 0;
        std::uint32_t hops = 0;
    };
    // One witness search: from in-neighbour `in` of `node`.
    struct SearchItem {
        std::uint32_t node;
        std::uint32_t in;
    };

    // The searches of every node of `nodes`, one item each, so that threads
    // share out the searches of a few nodes of high degree too (late in the
    // contraction, a round has few nodes but each has many neighbours).
    void listSearches(const std::vector<std::uint32_t>& nodes) {
        searchItems.clear();
        firstItem.resize(nodes.size() + 1);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            firstItem[i] = static_cast<std::uint32_t>(searchItems.size());
            for (std::uint32_t e = 0; e < in[nodes[i]].size(); ++e)
                searchItems.push_back({nodes[i], e});
        }
        firstItem[nodes.size()] = static_cast<std::uint32_t>(searchItems.size());
    }

    // The shortcuts u -> w through `node` that its in-neighbour u needs: those
    // for which a witness search finds no other path as short. `found` null
    // only counts them.
    Count findShortcuts(unsigned thread, const SearchItem& item, std::vector<Shortcut>* found,
                        std::uint32_t settledLimit) {
        WitnessSearch& search = searches[thread];
        Count count;
        const std::uint32_t node = item.node;
        const Edge& first = in[node][item.in];
        std::uint32_t limit = 0, targets = 0;
        for (const Edge& second : out[node]) {
            if (second.other == first.other)
                continue;
            limit = std::max(limit, first.weight + second.weight);
            search.markTarget(second.other);
            ++targets;
        }
        if (targets == 0)
            return count;
        search.run(out, contracted, first.other, node, limit, targets, settledLimit);
        for (const Edge& second : out[node]) {
            if (second.other == first.other)
                continue;
            const std::uint32_t viaNode = first.weight + second.weight;
            assert(viaNode >= first.weight); // no distance reaches 2^32
            if (search.distanceTo(second.other) > viaNode) {
                ++count.shortcuts;
                count.hops += first.hops + second.hops;
                if (found != nullptr)
                    found->push_back(
                        {first.other, second.other, viaNode, node, first.hops + second.hops});
            }
        }
        return count;
    }

    // Sets the priority of every node of `nodes` from a trial contraction.
    void rate(const std::vector<std::uint32_t>& nodes) {
        listSearches(nodes);
        itemCounts.resize(searchItems.size());
        parallelFor(threads, searchItems.size(), [&](unsigned thread, std::size_t i) {
            itemCounts[i] =
                findShortcuts(thread, searchItems[i], nullptr, options.priorityWitnessSettledLimit);
        });
        parallelFor(threads, nodes.size(), [&](unsigned, std::size_t i) {
            Count added;
            for (std::uint32_t item = firstItem[i]; item < firstItem[i + 1]; ++item) {
                added.shortcuts += itemCounts[item].shortcuts;
                added.hops += itemCounts[item].hops;
            }
            priority[nodes[i]] = priorityOf(nodes[i], added);
        });
    }

    // Low for nodes whose contraction adds few shortcuts for the arcs it
    // removes, counted in arcs and in the graph arcs they stand for, and
    // for nodes that few contracted layers lie beneath: the last keeps the
    // contraction even across the graph, so that every upward search meets
    // few layers.
    float priorityOf(std::uint32_t node, const Count& added) const {
        std::uint32_t removedHops = 0;
        for (const std::vector<Edge>* list : {&out[node], &in[node]})
            for (const Edge& edge : *list)
                removedHops += edge.hops;
        const auto removed = static_cast<float>(out[node].size() + in[node].size());
        const float edgeDifference = static_cast<float>(added.shortcuts) - removed;
        const float edgeQuotient = removed == 0 ? 0 : static_cast<float>(added.shortcuts) / removed;
        const float hopQuotient =
            removedHops == 0 ? 0 : static_cast<float>(added.hops) / static_cast<float>(removedHops);
        return edgeQuotient + hopQuotient + static_cast<float>(level[node]) + 0.1f * edgeDifference;
    }

    void dropContracted(std::uint32_t node) {
        for (std::vector<Edge>* list : {&out[node], &in[node]}) {
            std::size_t kept = 0;
            for (const Edge& edge : *list) {
                if (contracted[edge.other]) {
                    level[node] = std::max(level[node], level[edge.other] + 1);
                } else {
                    (*list)[kept++] = edge;
                }
            }
            list->resize(kept);
        }
    }

    ContractionHierarchy assemble(Graph::Metric metric, const GraphFingerprint& fingerprint,
                                  const std::vector<std::vector<Edge>>& upOut,
                                  const std::vector<std::vector<Edge>>& upIn) const {
        ContractionHierarchyArrays hierarchy;
        hierarchy.rankOfNode = rank;
        hierarchy.nodeOfRank.resize(numNodes);
        for (std::uint32_t node = 0; node < numNodes; ++node)
            hierarchy.nodeOfRank[rank[node]] = node;
        const auto fill = [&](const std::vector<std::vector<Edge>>& lists,
                              std::vector<std::uint32_t>& first, std::vector<HierarchyArc>& arcs,
                              std::vector<std::uint32_t>& unpacks) {
            first.assign(numNodes + 1, 0);
            for (std::uint32_t r = 0; r < numNodes; ++r)
                first[r + 1] =
                    first[r] + static_cast<std::uint32_t>(lists[hierarchy.nodeOfRank[r]].size());
            arcs.resize(first[numNodes]);
            unpacks.resize(first[numNodes]);
            for (std::uint32_t r = 0; r < numNodes; ++r) {
                std::uint32_t at = first[r];
                for (const Edge& edge : lists[hierarchy.nodeOfRank[r]]) {
                    arcs[at] = {rank[edge.other], edge.weight};
                    unpacks[at] =
                        (edge.unpack & graphArcBit) != 0 ? edge.unpack : rank[edge.unpack];
                    ++at;
                }
            }
        };
        fill(upOut, hierarchy.upFirst, hierarchy.up, hierarchy.upUnpack);
        fill(upIn, hierarchy.downFirst, hierarchy.down, hierarchy.downUnpack);
        return ContractionHierarchy(metric, fingerprint, std::move(hierarchy));
    }

    const std::uint32_t numNodes;
    const ContractionOptions options;
    const unsigned threads;
    // The remaining graph: arcs between nodes not yet contracted.
    std::vector<std::vector<Edge>> out, in;
    std::vector<std::uint8_t> contracted;
    std::vector<std::uint32_t> level;
    std::vector<float> priority;
    std::vector<std::uint32_t> rank;
    std::vector<WitnessSearch> searches;
    std::vector<std::vector<Shortcut>> shortcutsOfThread;
    std::vector<SearchItem> searchItems;
    std::vector<std::uint32_t> firstItem;
    std::vector<Count> itemCounts;
};

} // namespace

unsigned contractionThreads(const ContractionOptions& options, std::uint32_t numNodes) {
    if (options.threads != 0)
        return options.threads;
    // A small graph contracts in a fraction of a second, less than the
    // threads' start-ups would cost over its hundreds of rounds.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min(cores, numNodes / 8192));
}

ContractionHierarchy buildContractionHierarchy(const Graph::RoadGraph& graph, Graph::Metric metric,
                                               const ContractionOptions& options) {
    Contraction contraction(graph, metric, options);
    return contraction.run(metric, fingerprintOf(graph));
}

} // namespace Routing
