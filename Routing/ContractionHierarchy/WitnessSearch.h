#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace Routing {

// A bounded Dijkstra on the remaining graph of a contraction. Its state is
// only what the search reaches, behind a small open-addressing table from
// node id to a local index: a thread's witness searches then take memory in
// proportion to what the largest of them touches (a few thousand nodes), not
// to the graph (which, at 1e7 nodes and a state per thread, came to
// gigabytes).
//
// EDGE has `other` and `weight`; LISTS[node] holds a node's out-edges.
class WitnessSearch {
public:
    static constexpr std::uint32_t infinity = std::numeric_limits<std::uint32_t>::max();

    WitnessSearch() { resize(1024); }

    // Late in a contraction the remaining nodes are few: numbered densely
    // (`index` of a node, `node` of an index; both outlive the searches),
    // a search keeps its state in a plain array of their count, which
    // costs no hashing. Null: back to the table.
    void useDenseNumbering(const std::vector<std::uint32_t>* index,
                           const std::vector<std::uint32_t>* node) {
        denseIndex = index;
        denseNode = node;
        if (node != nullptr) {
            denseLabels.assign(node->size(), Label{infinity, 0, 0});
            denseStamp.assign(node->size(), 0);
            stamp = 0;
        }
    }

    // A node to reach and the distance within which a path to it is a
    // witness.
    struct Target {
        std::uint32_t node;
        std::uint32_t bound;
    };

    // From `source`, never through `avoid` nor a node that `skip` marks,
    // until each target is reached within its bound. A target counts as
    // witnessed as soon as a tentative distance is within its bound (in a
    // dense core most are one arc away), and the search stops beyond the
    // largest bound of the targets still open, after `settledLimit` settled
    // nodes or once it has looked at more than `arcLimit` arcs (in a dense
    // core, a few settled nodes have thousands). `targets` is reordered.
    template <typename LISTS, typename SKIP>
    void run(const LISTS& out, const SKIP& skip, std::uint32_t source, std::uint32_t avoid,
             std::vector<Target>& targets, std::uint32_t settledLimit, std::uint32_t arcLimit) {
        clear();
        if (denseNode != nullptr && ++stamp == 0) {
            std::fill(denseStamp.begin(), denseStamp.end(), 0);
            stamp = 1;
        }
        // Largest bound first: the open target of largest bound sets how far
        // the search goes.
        std::sort(targets.begin(), targets.end(),
                  [](const Target& a, const Target& b) { return a.bound > b.bound; });
        std::uint32_t open = 0;
        for (std::uint32_t t = 0; t < targets.size(); ++t) {
            Label& label = labelOf(find(targets[t].node));
            if (label.target == 0) {
                label.target = t + 1;
                ++open;
            }
        }
        // Targets listed twice keep the first (largest) bound's entry; the
        // later one is closed at once.
        witnessed.assign(targets.size(), 0);
        for (std::uint32_t t = 0; t < targets.size(); ++t)
            if (labelOf(find(targets[t].node)).target != t + 1)
                witnessed[t] = 1;
        std::uint32_t widest = 0;
        const auto advance = [&] {
            while (widest < targets.size() && witnessed[widest])
                ++widest;
        };
        advance();
        if (open == 0)
            return;
        std::uint32_t limit = targets[widest].bound;
        const std::uint32_t start = find(source);
        labelOf(start).distance = 0;
        queue.push_back({0, start});
        std::uint32_t settled = 0, arcs = 0;
        while (!queue.empty() && arcs <= arcLimit) {
            std::pop_heap(queue.begin(), queue.end(), std::greater<>());
            const auto [dist, local] = queue.back();
            queue.pop_back();
            Label& label = labelOf(local);
            if (label.settled || dist != label.distance)
                continue; // an entry that a shorter one overtook
            if (dist > limit || ++settled > settledLimit)
                break;
            label.settled = 1;
            const auto& edges = out[denseNode != nullptr ? (*denseNode)[local] : nodes[local]];
            arcs += static_cast<std::uint32_t>(edges.size());
            for (const auto& edge : edges) {
                const std::uint32_t candidate = dist + edge.weight;
                if (candidate > limit || edge.other == avoid || skip[edge.other])
                    continue;
                const std::uint32_t next = find(edge.other);
                Label& reached = labelOf(next);
                if (candidate >= reached.distance)
                    continue;
                reached.distance = candidate;
                const std::uint32_t t = reached.target;
                if (t != 0 && !witnessed[t - 1] && candidate <= targets[t - 1].bound) {
                    witnessed[t - 1] = 1;
                    if (--open == 0)
                        return;
                    advance();
                    limit = targets[widest].bound;
                }
                queue.push_back({candidate, next});
                std::push_heap(queue.begin(), queue.end(), std::greater<>());
            }
        }
    }

    // The distance the last run found, infinity for a node it did not reach.
    std::uint32_t distanceTo(std::uint32_t node) const {
        if (denseNode != nullptr) {
            const std::uint32_t index = (*denseIndex)[node];
            return denseStamp[index] == stamp ? denseLabels[index].distance : infinity;
        }
        for (std::uint32_t slot = hash(node);; slot = (slot + 1) & mask) {
            if (slotNode[slot] == node)
                return labels[slotLocal[slot]].distance;
            if (slotNode[slot] == infinity)
                return infinity;
        }
    }

private:
    struct Label {
        std::uint32_t distance;
        // Index in the targets plus one, 0 for a node that is none.
        std::uint32_t target;
        std::uint8_t settled;
    };

    std::uint32_t hash(std::uint32_t node) const {
        return static_cast<std::uint32_t>((node * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }

    Label& labelOf(std::uint32_t local) {
        return denseNode != nullptr ? denseLabels[local] : labels[local];
    }

    // The local index of `node`, given one (unreached) if it has none.
    std::uint32_t find(std::uint32_t node) {
        if (denseNode != nullptr) {
            const std::uint32_t index = (*denseIndex)[node];
            if (denseStamp[index] != stamp) {
                denseStamp[index] = stamp;
                denseLabels[index] = Label{infinity, 0, 0};
            }
            return index;
        }
        std::uint32_t slot = hash(node);
        for (;; slot = (slot + 1) & mask) {
            if (slotNode[slot] == node)
                return slotLocal[slot];
            if (slotNode[slot] == infinity)
                break;
        }
        const auto local = static_cast<std::uint32_t>(nodes.size());
        slotNode[slot] = node;
        slotLocal[slot] = local;
        nodes.push_back(node);
        slots.push_back(slot);
        labels.push_back(Label{infinity, 0, 0});
        // At most half full, so that probes stay short.
        if (2 * nodes.size() > slotNode.size())
            resize(2 * static_cast<std::uint32_t>(slotNode.size()));
        return local;
    }

    void resize(std::uint32_t capacity) {
        slotNode.assign(capacity, infinity);
        slotLocal.resize(capacity);
        mask = capacity - 1;
        shift = 64;
        for (std::uint32_t c = capacity; c > 1; c >>= 1)
            --shift;
        for (std::uint32_t local = 0; local < nodes.size(); ++local) {
            std::uint32_t slot = hash(nodes[local]);
            while (slotNode[slot] != infinity)
                slot = (slot + 1) & mask;
            slotNode[slot] = nodes[local];
            slotLocal[slot] = local;
            slots[local] = slot;
        }
    }

    // Costs what the last run touched.
    void clear() {
        for (const std::uint32_t slot : slots)
            slotNode[slot] = infinity;
        nodes.clear();
        slots.clear();
        labels.clear();
        queue.clear();
    }

    std::vector<std::uint32_t> slotNode, slotLocal;
    std::uint32_t mask = 0;
    int shift = 64;
    // By local index.
    std::vector<std::uint32_t> nodes, slots;
    std::vector<Label> labels;
    const std::vector<std::uint32_t>* denseIndex = nullptr;
    const std::vector<std::uint32_t>* denseNode = nullptr;
    std::vector<Label> denseLabels;
    std::vector<std::uint32_t> denseStamp;
    std::uint32_t stamp = 0;
    // By target index.
    std::vector<std::uint8_t> witnessed;
    // (distance, local index); an entry stays when a shorter one is pushed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queue;
};

} // namespace Routing
