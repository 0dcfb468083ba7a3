/*
 * Drives an EdgeLists and a plain vector per node through the same seeded sequence of operations
 * and compares them after each round. A round reserves room for a batch of nodes in one call,
 * appends to each of them, cuts or frees some, then offers the storage a chance to shrink. The
 * comparison comes last, so it sees the effect of all these steps on untouched nodes too.
 */
#include "Routing/ContractionHierarchy/EdgeLists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Edge {
    std::uint32_t other;
    std::uint32_t weight;
};

// Random growth, shrinking and freeing, as rounds of a contraction make
// them, against a vector per node: every list keeps its edges through the
// moves and compactions, and the count of live edges stays right.
TEST(EdgeListsTest, KeepsEveryListThroughMovesAndCompactions) {
    constexpr std::uint32_t numNodes = 300;
    std::mt19937 random(3);
    std::vector<std::vector<Edge>> reference(numNodes);
    std::vector<std::uint32_t> sizes(numNodes);
    for (std::uint32_t node = 0; node < numNodes; ++node)
        sizes[node] = random() % 5;
    Routing::EdgeLists<Edge> lists(numNodes);
    lists.allocate(sizes);
    for (std::uint32_t node = 0; node < numNodes; ++node)
        for (std::uint32_t e = 0; e < sizes[node]; ++e) {
            // The weight holds the owning node, so a first edge that ends up in another node's
            // list shows as a mismatch.
            reference[node].push_back({e, node});
            lists.pushBack(node, {e, node});
        }
    std::size_t moved = 0;
    for (std::uint32_t round = 0; round < 200; ++round) {
        std::vector<std::uint32_t> nodes, extra;
        // The step is at least 1, so a batch names each node once, in ascending order.
        for (std::uint32_t node = random() % 7; node < numNodes; node += 1 + random() % 13) {
            nodes.push_back(node);
            extra.push_back(random() % 9);
        }
        std::vector<const Edge*> before;
        // Taken before makeRoom, which may move lists; these pointers are only compared
        // afterwards, never read through.
        for (const std::uint32_t node : nodes)
            before.push_back(lists.data(node));
        lists.makeRoom(nodes, extra);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::uint32_t node = nodes[i];
            moved += lists.data(node) != before[i];
            // Room counts the edges already held: a list of 3 with 5 extra needs at least 8.
            ASSERT_GE(lists.room(node), lists.size(node) + extra[i]);
            for (std::uint32_t e = 0; e < extra[i]; ++e) {
                const Edge edge{round, e};
                reference[node].push_back(edge);
                lists.pushBack(node, edge);
            }
            // Some lists shrink, a few are freed.
            if (random() % 4 == 0) {
                // The + 1 lets a list stay whole: with 4 edges, kept is 0 to 4.
                const auto kept =
                    static_cast<std::uint32_t>(random() % (reference[node].size() + 1));
                reference[node].resize(kept);
                lists.resize(node, kept);
            } else if (random() % 20 == 0) {
                reference[node].clear();
                lists.release(node);
            }
        }
        lists.shrinkIfSparse();
        std::size_t live = 0;
        for (std::uint32_t node = 0; node < numNodes; ++node) {
            const auto list = lists[node];
            ASSERT_EQ(list.size(), reference[node].size()) << "node " << node << " round " << round;
            for (std::size_t e = 0; e < list.size(); ++e) {
                ASSERT_EQ(list[e].other, reference[node][e].other);
                ASSERT_EQ(list[e].weight, reference[node][e].weight);
            }
            live += list.size();
        }
        ASSERT_EQ(lists.liveEdges(), live);
    }
    EXPECT_GT(moved, 100u); // the case must move lists to show anything
}

} // namespace
