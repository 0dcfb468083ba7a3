#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"

#include "Routing/ContractionHierarchy/EdgeLists.h"
#include "Routing/ContractionHierarchy/WitnessSearch.h"
#include "Utilities/Assert.h"
#include "Utilities/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace Routing {
namespace {

constexpr std::uint32_t infinity = std::numeric_limits<std::uint32_t>::max();

class Contraction {
public:
    Contraction(const Graph::RoadGraph& graph, Graph::Metric metric,
                const ContractionOptions& options)
        : numNodes(graph.numNodes()), options(options),
          threads(contractionThreads(options, numNodes)), pool(threads), out(numNodes),
          in(numNodes), contracted(numNodes, 0), dirty(numNodes, 0), level(numNodes, 0),
          priority(numNodes, 0), rank(numNodes, infinity), best(numNodes, 0) {
        ORVANE_ASSERT(graph.numArcs() < graphArcBit,
                      graph.numArcs() << " arcs: arc ids need a bit of their own");
        // Each tail's arcs without loops, the shortest of parallel ones,
        // in the order of the graph; the in-lists the same arcs by head.
        const ArrayView<std::uint32_t> weights = graph.weights(metric);
        std::vector<Edge> arcs;
        std::vector<std::uint32_t> inDegree(numNodes, 0);
        out.reserve(graph.numArcs());
        for (std::uint32_t tail = 0; tail < numNodes; ++tail) {
            arcs.clear();
            for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc) {
                const std::uint32_t head = graph.head(arc);
                if (head != tail)
                    addOrLower(arcs, {head, weights[arc], graphArcBit | arc, 1});
            }
            out.startLast(tail);
            for (const Edge& edge : arcs) {
                out.pushBackLast(tail, edge);
                ++inDegree[edge.other];
            }
        }
        in.allocate(inDegree);
        for (std::uint32_t tail = 0; tail < numNodes; ++tail)
            for (const Edge& edge : out[tail])
                in.pushBack(edge.other, {tail, edge.weight, edge.unpack, edge.hops});
        searches.resize(threads);
        targetsOfThread.resize(threads);
        scratchOfThread.resize(threads);
        mergedOfThread.resize(threads);
        shortcutsOfThread.resize(threads);
    }

    ContractionHierarchy run(Graph::Metric metric, const GraphFingerprint& fingerprint) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint32_t> remaining(numNodes);
        for (std::uint32_t node = 0; node < numNodes; ++node)
            remaining[node] = node;
        rate(remaining);

        hierarchy.upFirst.reserve(numNodes + 1);
        hierarchy.downFirst.reserve(numNodes + 1);
        hierarchy.upFirst.push_back(0);
        hierarchy.downFirst.push_back(0);
        hierarchy.nodeOfRank.reserve(numNodes);
        chosen.assign(numNodes, 0);
        touchedIndex.assign(numNodes, 0);
        std::uint32_t nextRank = 0;
        std::size_t shortcuts = 0;
        std::uint32_t coreSize = 0;
        while (!remaining.empty()) {
            if (reachedCore(remaining)) {
                coreSize = static_cast<std::uint32_t>(remaining.size());
                batch = remaining;
                rankBatch(nextRank);
                reportProgress(metric, nextRank, shortcuts, start);
                break;
            }
            renumberDensely(remaining);
            chooseBatch(remaining);
            if (batch.empty())
                continue;
            for (const std::uint32_t node : batch)
                contracted[node] = 1;

            for (auto& list : shortcutsOfThread)
                list.clear();
            listSearches(batch);
            forEach(searchItems.size(), [&](unsigned thread, std::size_t i) {
                findShortcuts(thread, searchItems[i], &shortcutsOfThread[thread],
                              options.witnessSettledLimit);
            });

            const std::vector<std::uint32_t> touched = rankBatch(nextRank);
            // Each touched node drops its arcs to the contracted ones; no two
            // threads share a node.
            forEach(touched.size(), [&](unsigned, std::size_t i) { dropContracted(touched[i]); });
            shortcuts += insertShortcuts(touched);
            for (const std::uint32_t node : batch) {
                out.release(node);
                in.release(node);
            }
            out.shrinkIfSparse();
            in.shrinkIfSparse();
            rateTouched(touched);
            remaining.erase(std::remove_if(remaining.begin(), remaining.end(),
                                           [&](std::uint32_t node) { return contracted[node]; }),
                            remaining.end());
            reportProgress(metric, nextRank, shortcuts, start);
        }
        return assemble(metric, fingerprint, coreSize);
    }

    // Whether the remaining nodes are a core to leave uncontracted: few
    // (see ContractionOptions::coreShare) and dense. Contracting such a
    // node costs witness searches that read most of the core each and
    // prove that no witness exists, a round contracts only a few of them,
    // and the shortcuts make the rest denser still.
    bool reachedCore(const std::vector<std::uint32_t>& remaining) const {
        if (options.coreDegree == 0 || remaining.empty() ||
            static_cast<double>(remaining.size()) > options.coreShare * numNodes)
            return false;
        std::size_t arcs = 0;
        for (const std::uint32_t node : remaining)
            arcs += out[node].size();
        return arcs >= std::size_t{options.coreDegree} * remaining.size();
    }

    // The next batch of `remaining` to contract, in `batch`: an independent
    // set of nodes that beat their neighbourhood.
    void chooseBatch(const std::vector<std::uint32_t>& remaining) {
        // The independent set: nodes that beat every node within two
        // hops. `best` of a node is the least of it and its neighbours.
        forEach(remaining.size(), [&](unsigned, std::size_t i) {
            const std::uint32_t node = remaining[i];
            std::uint32_t least = node;
            for (const EdgeLists<Edge>::Range& list : {out[node], in[node]})
                for (const Edge& edge : list)
                    if (before(edge.other, least))
                        least = edge.other;
            best[node] = least;
        });
        forEach(remaining.size(), [&](unsigned, std::size_t i) {
            const std::uint32_t node = remaining[i];
            bool minimum = best[node] == node;
            const std::size_t degree = out[node].size() + in[node].size();
            if (degree <= options.twoHopDegree)
                for (const EdgeLists<Edge>::Range& list : {out[node], in[node]})
                    for (std::size_t e = 0; minimum && e < list.size(); ++e)
                        minimum = best[list[e].other] == node;
            chosen[node] = minimum;
        });
        batch.clear();
        lazy.clear();
        for (const std::uint32_t node : remaining)
            if (chosen[node]) {
                (dirty[node] ? lazy : batch).push_back(node);
                chosen[node] = 0;
            }
        // Nodes rated lazily are rated now; those that no longer beat
        // their two-hop neighbourhood wait. No other chosen node lies
        // within two hops of one, so the others keep their place.
        if (!lazy.empty()) {
            rate(lazy);
            for (const std::uint32_t node : lazy) {
                dirty[node] = 0;
                if (isMinimum(node))
                    batch.push_back(node);
            }
            std::sort(batch.begin(), batch.end());
        }
    }

    // The batch's nodes take the next ranks and their arcs to the remaining
    // graph go into the hierarchy; returns the neighbours they touch.
    std::vector<std::uint32_t> rankBatch(std::uint32_t& nextRank) {
        std::vector<std::uint32_t> touched;
        for (const std::uint32_t node : batch) {
            rank[node] = nextRank++;
            hierarchy.nodeOfRank.push_back(node);
            appendHierarchyArcs(out[node], hierarchy.upFirst, hierarchy.up, hierarchy.upUnpack);
            appendHierarchyArcs(in[node], hierarchy.downFirst, hierarchy.down,
                                hierarchy.downUnpack);
            for (const EdgeLists<Edge>::Range& list : {out[node], in[node]})
                for (const Edge& edge : list)
                    if (touchedIndex[edge.other] == 0) {
                        touched.push_back(edge.other);
                        touchedIndex[edge.other] = static_cast<std::uint32_t>(touched.size());
                    }
        }
        return touched;
    }

    // The batch's shortcuts join the touched nodes' lists; returns how many.
    std::size_t insertShortcuts(const std::vector<std::uint32_t>& touched) {
        // Every shortcut joins two touched nodes; each thread inserts
        // into the lists of its own nodes.
        added.clear();
        for (const auto& list : shortcutsOfThread)
            added.insert(added.end(), list.begin(), list.end());
        const auto groupBy = [&](std::uint32_t Shortcut::*end, std::vector<std::uint32_t>& first,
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
        // Room first, on this thread: a list that outgrows its room moves.
        for (const auto& [lists, first] :
             {std::pair<EdgeLists<Edge>*, const std::vector<std::uint32_t>*>{&out, &firstByTail},
              {&in, &firstByHead}}) {
            extra.resize(touched.size());
            for (std::size_t i = 0; i < touched.size(); ++i)
                extra[i] = (*first)[i + 1] - (*first)[i];
            lists->makeRoom(touched, extra);
        }
        forEach(touched.size(), [&](unsigned thread, std::size_t i) {
            const std::uint32_t node = touched[i];
            std::vector<Edge>& edges = scratchOfThread[thread];
            edges.clear();
            for (std::uint32_t k = firstByTail[i]; k < firstByTail[i + 1]; ++k) {
                const Shortcut& shortcut = added[byTail[k]];
                edges.push_back({shortcut.head, shortcut.weight, shortcut.unpack, shortcut.hops});
            }
            insert(out, node, edges, mergedOfThread[thread]);
            edges.clear();
            for (std::uint32_t k = firstByHead[i]; k < firstByHead[i + 1]; ++k) {
                const Shortcut& shortcut = added[byHead[k]];
                edges.push_back({shortcut.tail, shortcut.weight, shortcut.unpack, shortcut.hops});
            }
            insert(in, node, edges, mergedOfThread[thread]);
        });
        return added.size();
    }

    void rateTouched(const std::vector<std::uint32_t>& touched) {
        // Nodes of few arcs are rated again at once; the others, whose
        // trial contraction costs the square of their degree, once they
        // are chosen (their priority only grows meanwhile, mostly).
        eager.clear();
        for (const std::uint32_t node : touched) {
            touchedIndex[node] = 0;
            if (out[node].size() + in[node].size() <= options.eagerDegree)
                eager.push_back(node);
            else
                dirty[node] = 1;
        }
        rate(eager);
    }

    // Stops the build by ContractionStopped when the caller asks.
    void reportProgress(Graph::Metric metric, std::uint32_t ranked, std::size_t shortcuts,
                        std::chrono::steady_clock::time_point start) const {
        if (options.progress) {
            ContractionProgress progress;
            progress.metric = metric;
            progress.contracted = ranked;
            progress.numNodes = numNodes;
            progress.shortcuts = shortcuts;
            progress.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!options.progress(progress))
                throw ContractionStopped();
        }
    }

private:
    // Edges of the remaining graph.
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

    template <typename BODY> void forEach(std::size_t count, BODY&& body) {
        // Small blocks, since late rounds have few items but each costs much;
        // a thread for every 16 items at most.
        const unsigned use =
            static_cast<unsigned>(std::min<std::size_t>(threads, (count + 15) / 16));
        const std::size_t block =
            std::max<std::size_t>(1, std::min<std::size_t>(64, count / (std::max(1u, use) * 16)));
        pool.forEachIndex(count, body, use, block);
    }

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

    // Adds `edges` to `list`, each replacing one to the same node unless
    // that is shorter. Long lists (in a dense core) are merged in order,
    // not searched once per edge.
    // The list must have room for all of `edges` (EdgeLists::makeRoom);
    // `merged` is scratch space.
    static void insert(EdgeLists<Edge>& lists, std::uint32_t node, std::vector<Edge>& edges,
                       std::vector<Edge>& merged) {
        Edge* const list = lists.data(node);
        std::uint32_t size = lists.size(node);
        if (edges.size() * size <= 1024) {
            for (const Edge& added : edges) {
                Edge* const same = std::find_if(
                    list, list + size, [&](const Edge& edge) { return edge.other == added.other; });
                if (same == list + size)
                    list[size++] = added;
                else if (added.weight < same->weight)
                    *same = added;
            }
            lists.resize(node, size);
            return;
        }
        const auto byOtherThenWeight = [](const Edge& a, const Edge& b) {
            return a.other != b.other ? a.other < b.other : a.weight < b.weight;
        };
        std::sort(list, list + size, byOtherThenWeight);
        std::sort(edges.begin(), edges.end(), byOtherThenWeight);
        merged.clear();
        merged.reserve(size + edges.size());
        std::merge(list, list + size, edges.begin(), edges.end(), std::back_inserter(merged),
                   byOtherThenWeight);
        // The first of each run of one node is its shortest.
        size = 0;
        for (const Edge& edge : merged)
            if (size == 0 || list[size - 1].other != edge.other)
                list[size++] = edge;
        lists.resize(node, size);
    }

    // Once the remaining nodes fit a small array, and again whenever they
    // have halved since, the witness searches number them densely.
    void renumberDensely(const std::vector<std::uint32_t>& remaining) {
        const std::size_t denseBelow = options.denseSearchBytes / (threads * 16);
        if (remaining.size() > denseBelow ||
            (!denseNode.empty() && 2 * remaining.size() > denseNode.size()))
            return;
        if (denseNode.empty())
            denseIndex.assign(numNodes, 0);
        denseNode = remaining;
        for (std::uint32_t i = 0; i < denseNode.size(); ++i)
            denseIndex[denseNode[i]] = i;
        for (WitnessSearch& search : searches)
            search.useDenseNumbering(&denseIndex, &denseNode);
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

    // Whether `node` beats its neighbours and, unless it has more than
    // twoHopDegree arcs, their neighbours too.
    bool isMinimum(std::uint32_t node) const {
        const bool twoHops = out[node].size() + in[node].size() <= options.twoHopDegree;
        for (const EdgeLists<Edge>::Range& list : {out[node], in[node]})
            for (const Edge& edge : list) {
                if (before(edge.other, node))
                    return false;
                if (!twoHops)
                    continue;
                for (const EdgeLists<Edge>::Range& next : {out[edge.other], in[edge.other]})
                    for (const Edge& second : next)
                        if (second.other != node && before(second.other, node))
                            return false;
            }
        return true;
    }

    // Appends a contracted node's remaining arcs (all to higher nodes) to
    // the hierarchy's lists, in graph node ids until assemble renumbers them.
    static void appendHierarchyArcs(const EdgeLists<Edge>::Range& edges,
                                    std::vector<std::uint32_t>& first,
                                    std::vector<HierarchyArc>& arcs,
                                    std::vector<std::uint32_t>& unpacks) {
        for (const Edge& edge : edges) {
            arcs.push_back({edge.other, edge.weight});
            unpacks.push_back(edge.unpack);
        }
        first.push_back(static_cast<std::uint32_t>(arcs.size()));
    }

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
        std::vector<WitnessSearch::Target>& targets = targetsOfThread[thread];
        Count count;
        const std::uint32_t node = item.node;
        const Edge& first = in[node][item.in];
        targets.clear();
        for (const Edge& second : out[node])
            if (second.other != first.other)
                targets.push_back({second.other, first.weight + second.weight});
        if (targets.empty())
            return count;
        search.run(out, contracted, first.other, node, targets, settledLimit,
                   found != nullptr ? WitnessSearch::infinity
                                    : settledLimit * options.arcsPerSettledNode);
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
        // In slices, so that the list of searches stays small (rating all
        // the nodes of a 1e7 graph at once took 600 MB for it).
        constexpr std::size_t sliceSize = std::size_t{1} << 16;
        if (nodes.size() <= sliceSize) {
            rateSlice(nodes);
            return;
        }
        for (std::size_t from = 0; from < nodes.size(); from += sliceSize) {
            slice.assign(nodes.begin() + static_cast<std::ptrdiff_t>(from),
                         nodes.begin() +
                             static_cast<std::ptrdiff_t>(std::min(nodes.size(), from + sliceSize)));
            rateSlice(slice);
        }
    }
    void rateSlice(const std::vector<std::uint32_t>& nodes) {
        listSearches(nodes);
        itemCounts.resize(searchItems.size());
        forEach(searchItems.size(), [&](unsigned thread, std::size_t i) {
            itemCounts[i] =
                findShortcuts(thread, searchItems[i], nullptr, options.priorityWitnessSettledLimit);
        });
        forEach(nodes.size(), [&](unsigned, std::size_t i) {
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
        for (const EdgeLists<Edge>::Range& list : {out[node], in[node]})
            for (const Edge& edge : list)
                removedHops += edge.hops;
        const auto removed = static_cast<float>(out[node].size() + in[node].size());
        const float edgeDifference = static_cast<float>(added.shortcuts) - removed;
        const float edgeQuotient = removed == 0 ? 0 : static_cast<float>(added.shortcuts) / removed;
        const float hopQuotient =
            removedHops == 0 ? 0 : static_cast<float>(added.hops) / static_cast<float>(removedHops);
        return edgeQuotient + hopQuotient + 0.5f * static_cast<float>(level[node]) +
               0.1f * edgeDifference;
    }

    // Drops the arcs to contracted nodes; a node waiting to be rated again
    // takes at least the rise of its level into its priority at once.
    void dropContracted(std::uint32_t node) {
        const std::uint32_t before = level[node];
        for (EdgeLists<Edge>* lists : {&out, &in}) {
            Edge* edges = lists->data(node);
            const std::uint32_t size = lists->size(node);
            std::uint32_t kept = 0;
            for (std::uint32_t e = 0; e < size; ++e) {
                if (contracted[edges[e].other]) {
                    level[node] = std::max(level[node], level[edges[e].other] + 1);
                } else {
                    edges[kept++] = edges[e];
                }
            }
            lists->resize(node, kept);
        }
        priority[node] += static_cast<float>(level[node] - before);
    }

    // The hierarchy with nodes numbered by level (the longest chain of
    // contracted nodes beneath), then in the graph's order, which follows
    // the map: the first steps of a search, on low levels near the source,
    // then read nearby memory, and the top levels, which every long search
    // meets, lie together at the end. Every arc and every shortcut's middle
    // node leads from a lower level to a higher one, so the numbering is a
    // contraction order too (PHAST sweeps it downwards).
    ContractionHierarchy assemble(Graph::Metric metric, const GraphFingerprint& fingerprint,
                                  std::uint32_t coreSize) {
        std::vector<std::uint32_t> id(numNodes);
        if (coreSize != 0) {
            // The core (the last ranks of the contraction) above every
            // level, in the graph's order.
            std::uint32_t top = 0;
            for (std::uint32_t r = 0; r + coreSize < numNodes; ++r)
                top = std::max(top, level[hierarchy.nodeOfRank[r]] + 1);
            for (std::uint32_t r = numNodes - coreSize; r < numNodes; ++r)
                level[hierarchy.nodeOfRank[r]] = top;
        }
        {
            std::uint32_t levels = 0;
            for (const std::uint32_t l : level)
                levels = std::max(levels, l + 1);
            std::vector<std::uint32_t> firstOfLevel(levels + 1, 0);
            for (const std::uint32_t l : level)
                ++firstOfLevel[l + 1];
            for (std::uint32_t l = 0; l < levels; ++l)
                firstOfLevel[l + 1] += firstOfLevel[l];
            for (std::uint32_t node = 0; node < numNodes; ++node)
                id[node] = firstOfLevel[level[node]]++;
        }
        ContractionHierarchyArrays numbered;
        numbered.rankOfNode = id;
        numbered.nodeOfRank.resize(numNodes);
        for (std::uint32_t node = 0; node < numNodes; ++node)
            numbered.nodeOfRank[id[node]] = node;
        const auto renumber =
            [&](std::vector<std::uint32_t>& first, std::vector<HierarchyArc>& arcs,
                std::vector<std::uint32_t>& unpacks, std::vector<std::uint32_t>& newFirst,
                std::vector<HierarchyArc>& newArcs, std::vector<std::uint32_t>& newUnpacks) {
                newFirst.assign(numNodes + 1, 0);
                for (std::uint32_t i = 0; i < numNodes; ++i) {
                    const std::uint32_t r = rank[numbered.nodeOfRank[i]];
                    newFirst[i + 1] = newFirst[i] + first[r + 1] - first[r];
                }
                newArcs.resize(arcs.size());
                newUnpacks.resize(arcs.size());
                forEach(numNodes, [&](unsigned, std::size_t i) {
                    const std::uint32_t r = rank[numbered.nodeOfRank[i]];
                    std::uint32_t at = newFirst[i];
                    for (std::uint32_t a = first[r]; a < first[r + 1]; ++a, ++at) {
                        newArcs[at] = {id[arcs[a].node], arcs[a].weight};
                        newUnpacks[at] =
                            (unpacks[a] & graphArcBit) != 0 ? unpacks[a] : id[unpacks[a]];
                    }
                });
                std::vector<std::uint32_t>().swap(first);
                std::vector<HierarchyArc>().swap(arcs);
                std::vector<std::uint32_t>().swap(unpacks);
            };
        renumber(hierarchy.upFirst, hierarchy.up, hierarchy.upUnpack, numbered.upFirst, numbered.up,
                 numbered.upUnpack);
        renumber(hierarchy.downFirst, hierarchy.down, hierarchy.downUnpack, numbered.downFirst,
                 numbered.down, numbered.downUnpack);
        numbered.coreSize = coreSize;
        return ContractionHierarchy(metric, fingerprint, std::move(numbered));
    }

    const std::uint32_t numNodes;
    const ContractionOptions options;
    const unsigned threads;
    Parallel::WorkerPool pool;
    // The remaining graph: arcs between nodes not yet contracted.
    EdgeLists<Edge> out, in;
    std::vector<std::uint8_t> contracted;
    // Waits to be rated again (see run).
    std::vector<std::uint8_t> dirty;
    std::vector<std::uint32_t> level;
    std::vector<float> priority;
    std::vector<std::uint32_t> rank;
    std::vector<std::uint32_t> best;
    // The contracted nodes' arcs, by rank, as they are contracted.
    ContractionHierarchyArrays hierarchy;
    std::vector<WitnessSearch> searches;
    // See renumberDensely.
    std::vector<std::uint32_t> denseIndex, denseNode;
    std::vector<std::vector<WitnessSearch::Target>> targetsOfThread;
    std::vector<std::vector<Edge>> scratchOfThread, mergedOfThread;
    std::vector<std::vector<Shortcut>> shortcutsOfThread;
    std::vector<SearchItem> searchItems;
    // State of one round, kept between rounds for its memory.
    std::vector<std::uint8_t> chosen;
    // Position in `touched` plus one, 0 for a node not touched.
    std::vector<std::uint32_t> touchedIndex;
    std::vector<Shortcut> added;
    std::vector<std::uint32_t> byTail, byHead, firstByTail, firstByHead, batch, lazy, eager;
    std::vector<std::uint32_t> firstItem, extra, slice;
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
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    Contraction contraction(graph, metric, options);
    if (options.graphRead)
        options.graphRead();
    return contraction.run(metric, fingerprint);
}

} // namespace Routing
