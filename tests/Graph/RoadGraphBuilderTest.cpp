/*
 * Checks the road graph builder, the strongly connected component search and the synthetic network
 * generator against hand-counted results, a second build and slower reference computations. The
 * builder renumbers nodes, so arcs are compared by the positions of their ends, while
 * expectConsistent checks that forward and reverse arrays describe the same arcs. The component
 * tests make graphs as per-node lists, flatten them to firstOut and head, and compare the answer
 * with plain reachability or with largestByTarjan. That reference itself rests on
 * stronglyConnectedComponents, which the reachability test checks on small graphs. Random graphs
 * are drawn in sequence from one seeded generator per test, so adding or reordering draws changes
 * the later graphs.
 */
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "DataStructures/Graph/HilbertCurve.h"
#include "DataStructures/Graph/StronglyConnectedComponents.h"
#include "Import/SyntheticRoadNetwork.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Arc = Graph::ArcList::Arc;

// (tail, head, length, time) of every arc, by the positions of its ends, so
// that graphs compare whatever their numbering.
using ArcByPosition = std::tuple<double, double, double, double, std::uint32_t, std::uint32_t>;

// A multiset, not a set, so that an arc left in the graph twice shows up as a difference.
std::multiset<ArcByPosition> arcsByPosition(const Graph::RoadGraph& g) {
    std::multiset<ArcByPosition> arcs;
    for (std::uint32_t v = 0; v < g.numNodes(); ++v) {
        for (std::uint32_t a = g.firstOut(v); a < g.endOut(v); ++a) {
            const auto& p = g.position(v);
            const auto& q = g.position(g.head(a));
            arcs.emplace(p.latitude, p.longitude, q.latitude, q.longitude, g.arrays().lengthInCm[a],
                         g.arrays().travelTimeInMs[a]);
        }
    }
    return arcs;
}

// Compares coordinates exactly, without a tolerance, and in order. The four-iterator std::equal
// also returns false when the lengths differ.
bool samePositions(const std::vector<Geometry::Point>& a, const std::vector<Geometry::Point>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.latitude == q.latitude && p.longitude == q.longitude;
    });
}

// Every reverse arc mirrors exactly one forward arc, and forward heads are
// sorted within each node.
void expectConsistent(const Graph::RoadGraph& g) {
    // The offset arrays need one entry more than there are nodes, because the last node's range
    // ends at the last entry. A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(g.arrays().firstOut.size(), g.numNodes() + 1u);
    ASSERT_EQ(g.arrays().reverseFirstOut.size(), g.numNodes() + 1u);
    std::vector<int> mirrored(g.numArcs(), 0);
    for (std::uint32_t v = 0; v < g.numNodes(); ++v) {
        // Written as a + 1 < endOut because endOut - 1 would wrap around for a node without arcs
        // at offset 0. The strict comparison also rules out two arcs from one node to the same
        // head.
        for (std::uint32_t a = g.firstOut(v); a + 1 < g.endOut(v); ++a)
            EXPECT_LT(g.head(a), g.head(a + 1)) << "node " << v;
        for (std::uint32_t r = g.firstIn(v); r < g.endIn(v); ++r) {
            // The arc behind reverse entry r must end at v and lie within the outgoing range of
            // the tail that r names. Counting the hits per forward arc then shows both arcs that
            // were missed and arcs that were mirrored twice.
            const std::uint32_t a = g.forwardArc(r);
            EXPECT_EQ(g.head(a), v);
            EXPECT_GE(a, g.firstOut(g.tail(r)));
            EXPECT_LT(a, g.endOut(g.tail(r)));
            ++mirrored[a];
        }
    }
    for (std::uint32_t a = 0; a < g.numArcs(); ++a)
        EXPECT_EQ(mirrored[a], 1) << "arc " << a;
}

Graph::ArcList fixture() {
    Graph::ArcList list;
    // A triangle 0-1-2 both ways, a one-way spur 2 -> 3, an island 4 <-> 5,
    // a loop at 0 and parallel arcs 0 -> 1.
    list.positions = {{43.70, 7.40}, {43.71, 7.41}, {43.72, 7.40},
                      {43.73, 7.43}, {43.75, 7.45}, {43.76, 7.46}};
    // Of the arcs 0 -> 1, the one of 90 cm loses because it takes 12 ms. Those of 100 and 120 cm
    // tie at 10 ms, and the shorter one is expected to stay.
    list.arcs = {{0, 1, 100, 10}, {1, 0, 100, 10}, {1, 2, 200, 20}, {2, 1, 200, 20},
                 {2, 0, 300, 30}, {0, 2, 300, 30}, {2, 3, 50, 5},   {4, 5, 70, 7},
                 {5, 4, 70, 7},   {0, 0, 1, 1},    {0, 1, 90, 12},  {0, 1, 120, 10}};
    return list;
}

// The 12 input arcs split into 3 dropped with their nodes, 3 removed as loop or parallel, and the
// 6 listed below. Dropped and removed are separate counts, so an arc belongs to one of them at
// most.
TEST(RoadGraphBuilder, KeepsTheLargestComponentAndTheFastestOfParallelArcs) {
    Graph::BuildReport report;
    const Graph::RoadGraph g = Graph::buildRoadGraph(fixture(), {}, &report);
    expectConsistent(g);
    EXPECT_EQ(g.numNodes(), 3u);
    EXPECT_EQ(report.inputNodes, 6u);
    EXPECT_EQ(report.inputArcs, 12u);
    EXPECT_EQ(report.droppedNodes, 3u);
    // The spur 2 -> 3 and both island arcs.
    EXPECT_EQ(report.droppedArcs, 3u);
    // The loop and two of the three arcs 0 -> 1.
    EXPECT_EQ(report.removedArcs, 3u);
    const std::multiset<ArcByPosition> expected = {
        {43.70, 7.40, 43.71, 7.41, 100, 10}, {43.71, 7.41, 43.70, 7.40, 100, 10},
        {43.71, 7.41, 43.72, 7.40, 200, 20}, {43.72, 7.40, 43.71, 7.41, 200, 20},
        {43.72, 7.40, 43.70, 7.40, 300, 30}, {43.70, 7.40, 43.72, 7.40, 300, 30}};
    EXPECT_EQ(arcsByPosition(g), expected);
}

// With all components kept, only the loop and the two slower or longer parallel arcs go, which
// leaves 12 - 3 = 9. Neighbours in the numbering may share a Hilbert key, hence LE and not LT.
TEST(RoadGraphBuilder, KeepsEveryNodeWhenAskedAndNumbersThemAlongTheCurve) {
    Graph::BuildReport report;
    const Graph::RoadGraph g = Graph::buildRoadGraph(fixture(), {true}, &report);
    expectConsistent(g);
    EXPECT_EQ(g.numNodes(), 6u);
    EXPECT_EQ(g.numArcs(), 9u);
    EXPECT_EQ(report.droppedNodes, 0u);
    EXPECT_EQ(report.droppedArcs, 0u);
    for (std::uint32_t v = 1; v < g.numNodes(); ++v)
        EXPECT_LE(Graph::hilbertKey(g.position(v - 1)), Graph::hilbertKey(g.position(v)));
}

// The first build has already chosen the component, the order and the arcs, so a second one must
// find nothing to drop, merge or move. Heads and reverse arcs are compared index by index, which
// holds only if the numbering is reproduced exactly.
TEST(RoadGraphBuilder, BuildingABuiltGraphAgainChangesNothing) {
    Import::SyntheticRoadNetworkOptions options;
    options.nodes = 2500;
    const Graph::RoadGraph first =
        Graph::buildRoadGraph(toArcList(generateSyntheticRoadNetwork(options)));
    expectConsistent(first);
    // Turns the built graph back into an arc list, walking nodes and arcs in their order and
    // taking the node numbers as they are.
    Graph::ArcList again;
    again.positions = first.positions();
    for (std::uint32_t v = 0; v < first.numNodes(); ++v) {
        for (std::uint32_t a = first.firstOut(v); a < first.endOut(v); ++a)
            again.arcs.push_back(
                {v, first.head(a), first.arrays().lengthInCm[a], first.arrays().travelTimeInMs[a]});
    }
    const Graph::RoadGraph second = Graph::buildRoadGraph(again);
    EXPECT_TRUE(samePositions(second.positions(), first.positions()));
    EXPECT_TRUE(std::equal(first.arrays().head.begin(), first.arrays().head.end(),
                           second.arrays().head.begin(), second.arrays().head.end()));
    EXPECT_TRUE(std::equal(first.arrays().reverseArc.begin(), first.arrays().reverseArc.end(),
                           second.arrays().reverseArc.begin(), second.arrays().reverseArc.end()));
}

// Two nodes share a component exactly when each reaches the other.
TEST(StronglyConnectedComponents, AgreeWithMutualReachabilityOnRandomGraphs) {
    // The standard fixes the output of mt19937 for a given seed, and plain modulo is used instead
    // of a distribution, whose results may differ between libraries.
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        // One to 12 nodes and fewer than three arcs per node on average. Loops, parallel arcs and
        // nodes without arcs can all occur, as can a graph with no arcs.
        const std::uint32_t n = 1 + random() % 12;
        const std::uint32_t m = random() % (3 * n);
        std::vector<std::vector<std::uint32_t>> out(n);
        for (std::uint32_t i = 0; i < m; ++i)
            out[random() % n].push_back(random() % n);
        // The leading 0 gives firstOut n + 1 entries: node v's arcs are head[firstOut[v]] up to,
        // but not including, head[firstOut[v + 1]].
        std::vector<std::uint32_t> firstOut{0}, head;
        for (auto& arcs : out) {
            head.insert(head.end(), arcs.begin(), arcs.end());
            firstOut.push_back(static_cast<std::uint32_t>(head.size()));
        }
        std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n, false));
        for (std::uint32_t s = 0; s < n; ++s) {
            std::vector<std::uint32_t> stack{s};
            // A node reaches itself even without a loop, so the comparison below also holds for a
            // == b. Nodes are marked when pushed, so each enters the stack once per start node and
            // cycles end.
            reaches[s][s] = true;
            while (!stack.empty()) {
                const std::uint32_t v = stack.back();
                stack.pop_back();
                for (std::uint32_t w : out[v]) {
                    if (!reaches[s][w]) {
                        reaches[s][w] = true;
                        stack.push_back(w);
                    }
                }
            }
        }
        // Component ids are only compared with each other, so the test does not depend on how they
        // are numbered.
        const std::vector<std::uint32_t> component =
            Graph::stronglyConnectedComponents(firstOut, head);
        for (std::uint32_t a = 0; a < n; ++a) {
            for (std::uint32_t b = 0; b < n; ++b)
                EXPECT_EQ(component[a] == component[b], reaches[a][b] && reaches[b][a])
                    << "round " << round << " nodes " << a << ", " << b;
        }
    }
}

// The largest component by the exact algorithm: most nodes, ties to the one
// holding the smallest node id.
std::vector<bool> largestByTarjan(const std::vector<std::uint32_t>& firstOut,
                                  const std::vector<std::uint32_t>& head) {
    const std::vector<std::uint32_t> component = Graph::stronglyConnectedComponents(firstOut, head);
    // Sized by the number of nodes, which suffices as long as component ids lie below it.
    std::vector<std::uint32_t> size(component.size(), 0);
    for (std::uint32_t c : component)
        ++size[c];
    // Needs at least one node. Nodes are visited in rising order and best changes only for a
    // strictly larger component, so among equal sizes the one met first, with the smallest node
    // id, stays.
    std::uint32_t best = component[0];
    for (std::uint32_t node = 0; node < component.size(); ++node)
        if (size[component[node]] > size[best])
            best = component[node];
    std::vector<bool> kept(component.size());
    for (std::uint32_t node = 0; node < component.size(); ++node)
        kept[node] = component[node] == best;
    return kept;
}

// A graph as offsets and heads. The initial 0 in firstOut makes the default value a valid graph
// without nodes, to which fromLists appends one end offset per node.
struct Digraph {
    std::vector<std::uint32_t> firstOut{0};
    std::vector<std::uint32_t> head;
};

Digraph fromLists(const std::vector<std::vector<std::uint32_t>>& out) {
    Digraph g;
    for (const auto& arcs : out) {
        g.head.insert(g.head.end(), arcs.begin(), arcs.end());
        g.firstOut.push_back(static_cast<std::uint32_t>(g.head.size()));
    }
    return g;
}

// `n` nodes with `degree` random arcs each among the nodes in [from, to).
void randomArcs(std::vector<std::vector<std::uint32_t>>& out, std::uint32_t from, std::uint32_t to,
                int degree, std::mt19937& random) {
    // Heads are drawn from the same range as the tails, so no arc leaves [from, to). Loops and
    // parallel arcs may occur.
    for (std::uint32_t v = from; v < to; ++v)
        for (int i = 0; i < degree; ++i)
            out[v].push_back(from + random() % (to - from));
}

// A ring through 12000 nodes but the pairs {p, p + 1} for p in `pairs`: each
// pair a two-way arc and an arc into the ring, which does not reach it.
Digraph ringBeside(const std::set<std::uint32_t>& pairs, std::mt19937& random) {
    // The pairs must not overlap and p + 1 must stay below 12000. At v = 0, v - 1 wraps to
    // 4294967295, which is in no pair, so node 0 joins the ring. With pairs = {6000} the ring has
    // 11998 nodes and the component beside it 2.
    const std::uint32_t n = 12000;
    std::vector<std::vector<std::uint32_t>> out(n);
    std::vector<std::uint32_t> ring;
    for (std::uint32_t v = 0; v < n; ++v)
        if (pairs.count(v) == 0 && pairs.count(v - 1) == 0)
            ring.push_back(v);
    for (std::size_t i = 0; i < ring.size(); ++i)
        out[ring[i]].push_back(ring[(i + 1) % ring.size()]);
    // The two nodes reach each other through p -> p + 1 -> p, and p also leads to a random ring
    // node. No ring arc leads back, so each pair stays a component of its own.
    for (std::uint32_t p : pairs) {
        out[p] = {p + 1, ring[random() % ring.size()]};
        out[p + 1] = {p};
    }
    return fromLists(out);
}

// The pivots' searches (on several threads, handing work to each other on
// the larger graphs) and the fallback to the exact algorithm choose the same
// nodes as the exact algorithm: where one component holds most nodes, where
// the pivots lie outside it, and where none holds more than half.
TEST(StronglyConnectedComponents, LargestIsTheExactAlgorithmsWhereverThePivotsLie) {
    std::mt19937 random(11);
    struct Case {
        const char* name;
        // Called in the loop below, so the graphs take their random numbers in the order of the
        // cases.
        std::function<Digraph()> make;
    };
    const std::vector<Case> cases = {
        {"one component of most nodes, with one-way spurs and islands",
         [&] {
             std::vector<std::vector<std::uint32_t>> out(20000);
             randomArcs(out, 0, 18000, 3, random);
             // No arc is made into the nodes 18000 to 18999, so each is a component by itself.
             for (std::uint32_t v = 18000; v < 19000; ++v) // spurs into it
                 out[v].push_back(random() % 18000);
             randomArcs(out, 19000, 20000, 1, random);
             return fromLists(out);
         }},
        // The pivots are nodes 6000, 3000 and 9000 of 12000.
        {"the first pivot in a small component", [&] { return ringBeside({6000}, random); }},
        {"every pivot in a small component",
         [&] {
             return ringBeside({6000, 3000, 9000}, random);
         }},
        {"two components of half the nodes each: the one with node 0",
         [&] {
             // Even nodes form one ring of 4000 and odd nodes another: 7998 leads to 0, and 7999
             // leads to 8001 % 8000 = 1. The arc 1 -> 0 joins them in one direction only, so the
             // sizes tie and the ring with node 0 must win.
             std::vector<std::vector<std::uint32_t>> out(8000);
             for (std::uint32_t v = 0; v < 8000; ++v)
                 out[v].push_back(v % 2 == 0 ? (v + 2) % 8000 : (v + 2) % 8000 | 1);
             out[1].push_back(0); // one way between them
             return fromLists(out);
         }},
        {"many small components", [&] {
             // Arcs stay within blocks of 24 to 30 nodes, so no component is larger than 30. The
             // block at 60, for example, spans 30 - 60 % 7 = 26 nodes, and the four after it have
             // no arcs.
             std::vector<std::vector<std::uint32_t>> out(6000);
             for (std::uint32_t first = 0; first < 6000; first += 30)
                 randomArcs(out, first, first + 30 - first % 7, 2, random);
             return fromLists(out);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Digraph g = c.make();
        const std::vector<bool> expected = largestByTarjan(g.firstOut, g.head);
        // The result must not depend on the thread count, including a single thread.
        for (const unsigned threads : {1u, 4u, 15u})
            EXPECT_EQ(Graph::largestStronglyConnectedComponent(g.firstOut, g.head, threads),
                      expected)
                << threads << " threads";
    }
    // Small graphs of 1 to 40 nodes with 0, 1 or 2 arcs per node, the same number throughout a
    // round. With 0 arcs each node is its own component and the tie goes to node 0.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<std::uint32_t>> out(1 + random() % 40);
        randomArcs(out, 0, static_cast<std::uint32_t>(out.size()), random() % 3, random);
        const Digraph g = fromLists(out);
        EXPECT_EQ(Graph::largestStronglyConnectedComponent(g.firstOut, g.head, 4),
                  largestByTarjan(g.firstOut, g.head))
            << "round " << round;
    }
}

// Checks the generator through the builder: with default options the builder keeps only the
// largest component, so its node count tells how much of the network hangs together.
TEST(SyntheticRoadNetwork, HasTheAskedSizeAndAMainComponentOfMostNodes) {
    Import::SyntheticRoadNetworkOptions options;
    options.nodes = 10000;
    const Import::SyntheticRoadNetwork network = generateSyntheticRoadNetwork(options);
    EXPECT_EQ(network.positions.size(), 10000u);
    Graph::BuildReport report;
    const Graph::RoadGraph g = Graph::buildRoadGraph(toArcList(network), {}, &report);
    // 8 % of local segments removed strands only a few dead ends.
    EXPECT_GT(g.numNodes(), 9500u);
    // More than three directed arcs per kept node, counted after loops and parallel arcs are gone.
    EXPECT_GT(g.numArcs(), 3u * g.numNodes());
    // Same seed, same network.
    EXPECT_TRUE(samePositions(generateSyntheticRoadNetwork(options).positions, network.positions));
}

} // namespace
