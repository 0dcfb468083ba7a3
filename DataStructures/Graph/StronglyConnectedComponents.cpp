/*
 * Splits a directed graph, given as arc offsets and arc heads, into strongly connected components
 * and picks the largest one. The quick way takes a pivot node, marks what it reaches, then marks
 * which of those nodes reach it back over the reversed arcs. Both bit sets belong to the caller,
 * and a fresh Reachability object fills one per search. A result of more than half the nodes
 * settles the answer; if no pivot gives one, a single-threaded search labels every node and the
 * labels are counted. `firstOut` must hold one entry more than there are nodes.
 */
#include "DataStructures/Graph/StronglyConnectedComponents.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

namespace Graph {

// `path` holds the nodes being explored and stands in for the call stack; `stack` holds the nodes
// visited but not yet given a component. A node whose lowLink still equals its order when it
// finishes was the first visited of its component, and the rest of that component lies above it on
// `stack`.
std::vector<std::uint32_t> stronglyConnectedComponents(ArrayView<std::uint32_t> firstOut,
                                                       ArrayView<std::uint32_t> head) {
    constexpr std::uint32_t unvisited = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(firstOut.size() - 1);
    std::vector<std::uint32_t> component(nodeCount, unvisited);
    std::vector<std::uint32_t> order(nodeCount, unvisited);
    std::vector<std::uint32_t> lowLink(nodeCount, 0);
    std::vector<std::uint32_t> stack;
    // Depth-first path: node and the next arc to look at.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
    std::uint32_t nextOrder = 0;
    std::uint32_t nextComponent = 0;

    for (std::uint32_t root = 0; root < nodeCount; ++root) {
        if (order[root] != unvisited)
            continue;
        order[root] = lowLink[root] = nextOrder++;
        stack.push_back(root);
        path.emplace_back(root, firstOut[root]);
        while (!path.empty()) {
            // These are references into `path` and dangle once it grows or shrinks. So the arc
            // index is advanced before the push below, and the node is copied before the pop.
            auto& [node, arc] = path.back();
            if (arc < firstOut[node + 1]) {
                const std::uint32_t next = head[arc++];
                if (order[next] == unvisited) {
                    order[next] = lowLink[next] = nextOrder++;
                    stack.push_back(next);
                    path.emplace_back(next, firstOut[next]);
                } else if (component[next] == unvisited && order[next] < lowLink[node]) {
                    // Only a node without a component, thus still on `stack`, may lower the link.
                    // A closed component cannot lead back to this node, and counting it would keep
                    // this node's own component from being closed.
                    lowLink[node] = order[next];
                }
                continue;
            }
            const std::uint32_t finished = node;
            path.pop_back();
            // The parent inherits how far back its finished child could get, as it would on return
            // from a recursive call.
            if (!path.empty() && lowLink[finished] < lowLink[path.back().first])
                lowLink[path.back().first] = lowLink[finished];
            // In the cycle 0 -> 1 -> 2 -> 0 the last arc lowers lowLink[2] to 0, and the steps
            // above pass that on to 1. Only node 0 ends with lowLink equal to order, and it pops
            // all three.
            if (lowLink[finished] == order[finished]) {
                std::uint32_t member;
                do {
                    member = stack.back();
                    stack.pop_back();
                    component[member] = nextComponent;
                } while (member != finished);
                ++nextComponent;
            }
        }
    }
    return component;
}

namespace {

constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

// Node 130 is bit 2 of word 2.
bool hasBit(const std::vector<std::uint64_t>& bits, std::uint32_t node) {
    return (bits[node / 64] >> (node % 64)) & 1;
}

// The largest of the components that stronglyConnectedComponents found.
std::vector<bool> largestOf(const std::vector<std::uint32_t>& component) {
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(component.size());
    std::vector<std::uint32_t> size;
    std::vector<std::uint32_t> smallestNode;
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
        const std::uint32_t c = component[node];
        // Ids can turn up in any order, so both arrays grow to the highest id seen. Skipped ids
        // hold size 0 and noNode until their first node comes.
        if (c >= size.size()) {
            size.resize(c + 1, 0);
            smallestNode.resize(c + 1, noNode);
        }
        ++size[c];
        smallestNode[c] = std::min(smallestNode[c], node);
    }
    // Without nodes `size` is empty, but index 0 is then never read: neither loop below runs.
    std::uint32_t largest = 0;
    for (std::uint32_t c = 1; c < size.size(); ++c) {
        if (size[c] > size[largest] ||
            (size[c] == size[largest] && smallestNode[c] < smallestNode[largest]))
            largest = c;
    }
    std::vector<bool> kept(nodeCount);
    for (std::uint32_t node = 0; node < nodeCount; ++node)
        kept[node] = component[node] == largest;
    return kept;
}

// Marks in `reached` (a bit per node) every node that `source` reaches over
// the arcs first[v] .. first[v + 1] - 1 to other[arc], within the nodes of
// `within` if given, and returns how many. A breadth-first start on one
// thread until the frontier can feed every thread, then a depth-first
// search per thread that claims nodes by an atomic bit and hands half its
// stack to a thread that ran out.
class Reachability {
public:
    // Keeps pointers to the arrays, so they must outlive the object and `reached` must not be
    // resized. A bit already set there counts as visited, so the words must be cleared first. An
    // object serves one call of from(), because `idle` and `finished` are not reset.
    Reachability(const std::uint32_t* first, const std::uint32_t* other,
                 const std::vector<std::uint64_t>* within, std::vector<std::uint64_t>& reached,
                 unsigned threads)
        : first(first), other(other), within(within), reached(reached.data()),
          threads(std::max(1u, threads)) {}

    std::uint64_t from(std::uint32_t source) {
        claim(source);
        std::vector<std::uint32_t> queue{source};
        std::size_t next = 0;
        // With one thread the limit is out of reach and the queue runs to its end, so no search
        // below starts. With 8 threads the loop stops at 512 waiting nodes, which gives each
        // thread 64 to begin with.
        const std::size_t enough = threads == 1 ? SIZE_MAX : std::size_t{64} * threads;
        while (next < queue.size() && queue.size() - next < enough) {
            const std::uint32_t node = queue[next++];
            for (std::uint32_t arc = first[node]; arc < first[node + 1]; ++arc)
                if (claim(other[arc]))
                    queue.push_back(other[arc]);
        }
        // Every node in the queue was claimed and is counted here, expanded or not; the searches
        // add only what they claim themselves.
        std::uint64_t count = queue.size();
        if (next == queue.size())
            return count;
        std::vector<std::vector<std::uint32_t>> stacks(threads);
        for (std::size_t i = next; i < queue.size(); ++i)
            stacks[i % threads].push_back(queue[i]);
        // Every search waits for all the others to run out: each needs a
        // thread of its own.
        std::vector<std::uint64_t> counts(threads, 0);
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < threads; ++t)
            helpers.emplace_back([&, t] { counts[t] = search(std::move(stacks[t])); });
        // The calling thread takes share 0. Each search writes only its own entry of `counts`, and
        // the entries are summed after the joins.
        counts[0] = search(std::move(stacks[0]));
        for (std::thread& helper : helpers)
            helper.join();
        for (std::uint64_t c : counts)
            count += c;
        return count;
    }

private:
    bool claim(std::uint32_t node) {
        if (within != nullptr && !hasBit(*within, node))
            return false;
        std::uint64_t& word = reached[node / 64];
        const std::uint64_t bit = std::uint64_t{1} << (node % 64);
        // The plain load spares a costly atomic write for nodes already marked, which is the
        // common case late in a search.
        if (__atomic_load_n(&word, __ATOMIC_RELAXED) & bit)
            return false;
        // Of several threads setting the same bit, only the one that finds it clear in the old
        // word wins, so a node is counted and expanded once. Relaxed order is enough because the
        // bit guards no other data, and the words are read as a result only after the joins.
        return (__atomic_fetch_or(&word, bit, __ATOMIC_RELAXED) & bit) == 0;
    }

    // The nodes this thread claimed.
    std::uint64_t search(std::vector<std::uint32_t> stack) {
        std::uint64_t count = 0;
        for (;;) {
            while (!stack.empty()) {
                const std::uint32_t node = stack.back();
                stack.pop_back();
                for (std::uint32_t arc = first[node]; arc < first[node + 1]; ++arc) {
                    if (claim(other[arc])) {
                        stack.push_back(other[arc]);
                        ++count;
                    }
                }
                // `hungry` is read without the lock, so it may be out of date. That only shifts
                // when work is handed out, not whether a node is found. Short stacks are kept, as
                // moving them would cost more than it gains.
                if (stack.size() >= 128 && hungry.load(std::memory_order_relaxed) > 0) {
                    std::vector<std::uint32_t> half(stack.begin(),
                                                    stack.begin() + stack.size() / 2);
                    // The lower half goes, the nodes that have waited longest: of 129 entries 64
                    // are given away and 65 stay. The erase needs the size of `half`, so it comes
                    // before the move.
                    stack.erase(stack.begin(), stack.begin() + half.size());
                    const std::lock_guard<std::mutex> lock(mutex);
                    shared.push_back(std::move(half));
                    wake.notify_one();
                }
            }
            std::unique_lock<std::mutex> lock(mutex);
            // `idle` changes only under the mutex, together with `shared`. So when it equals
            // `threads` while `shared` is empty, no thread holds work or can produce any.
            ++idle;
            hungry.fetch_add(1, std::memory_order_relaxed);
            while (shared.empty() && !finished) {
                // Only a thread with work left hands any out: with none, all is reached.
                if (idle == threads) {
                    finished = true;
                    wake.notify_all();
                    break;
                }
                wake.wait(lock);
            }
            // Empty here means the loop ended through `finished`. The thread stays counted as idle
            // when it leaves.
            if (shared.empty())
                return count;
            stack = std::move(shared.back());
            shared.pop_back();
            --idle;
            hungry.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    const std::uint32_t* first;
    const std::uint32_t* other;
    // Null means that the search may enter every node.
    const std::vector<std::uint64_t>* within;
    std::uint64_t* reached;
    const unsigned threads;
    std::mutex mutex;
    std::condition_variable wake;
    // This, `idle` and `finished` are guarded by `mutex`.
    std::vector<std::vector<std::uint32_t>> shared;
    unsigned idle = 0;
    bool finished = false;
    // Follows `idle`, but can be read by busy threads without taking the mutex.
    std::atomic<unsigned> hungry{0};
};

// The arcs turned around: for each node, the tails of the arcs entering it.
void reverseArcs(ArrayView<std::uint32_t> firstOut, ArrayView<std::uint32_t> head, unsigned threads,
                 std::vector<std::uint32_t>& firstIn, std::vector<std::uint32_t>& tail) {
    const std::size_t nodeCount = firstOut.size() - 1;
    const std::size_t block = 16384;
    // Rounded up, so 20000 nodes make 2 blocks, the second one short.
    const std::size_t blocks = (nodeCount + block - 1) / block;
    // `body` runs on several threads at once, so what it shares must be changed atomically.
    const auto eachArc = [&](auto&& body) {
        Parallel::forEachIndex(
            blocks,
            [&](unsigned, std::size_t b) {
                for (std::size_t v = b * block; v < std::min(nodeCount, (b + 1) * block); ++v)
                    for (std::uint32_t arc = firstOut[v]; arc < firstOut[v + 1]; ++arc)
                        body(static_cast<std::uint32_t>(v), head[arc]);
            },
            threads, 1);
    };
    firstIn.assign(nodeCount + 1, 0);
    eachArc([&](std::uint32_t, std::uint32_t to) {
        // Counted one place to the right, so that the running sum turns counts into offsets:
        // in-degrees 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3.
        __atomic_fetch_add(&firstIn[to + 1], 1u, __ATOMIC_RELAXED);
    });
    std::partial_sum(firstIn.begin(), firstIn.end(), firstIn.begin());
    tail.resize(head.size());
    // A write position per node, kept apart from `firstIn`, which must stay as the offsets. The
    // order of the tails within a node depends on the threads' timing, which does not matter to a
    // reachability search.
    std::vector<std::uint32_t> next(firstIn.begin(), firstIn.end() - 1);
    eachArc([&](std::uint32_t from, std::uint32_t to) {
        tail[__atomic_fetch_add(&next[to], 1u, __ATOMIC_RELAXED)] = from;
    });
}

} // namespace

std::vector<bool> largestStronglyConnectedComponent(ArrayView<std::uint32_t> firstOut,
                                                    ArrayView<std::uint32_t> head,
                                                    unsigned threads) {
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(firstOut.size() - 1);
    const std::size_t words = (std::size_t{nodeCount} + 63) / 64;
    std::vector<std::uint32_t> firstIn, tail;
    std::vector<std::uint64_t> forward(words), backward(words), tried(words, 0);
    // Pivots spread over the numbering; one that lies in a small component
    // costs two searches at most, and its component is not tried again.
    for (const std::uint32_t pivot : {nodeCount / 2, nodeCount / 4, nodeCount - nodeCount / 4}) {
        // With fewer than four nodes the third pivot equals nodeCount and is no node; with none,
        // all three are skipped and the fallback returns an empty result.
        if (pivot >= nodeCount || hasBit(tried, pivot))
            continue;
        std::fill(forward.begin(), forward.end(), 0);
        const std::uint64_t reached =
            Reachability(firstOut.data(), head.data(), nullptr, forward, threads).from(pivot);
        if (2 * reached <= nodeCount) {
            // So is every node of the pivot's component, and none of one
            // larger than half.
            for (std::size_t w = 0; w < words; ++w)
                tried[w] |= forward[w];
            continue;
        }
        // Built when a pivot first needs it and kept for the later ones; once built it has at
        // least one entry.
        if (firstIn.empty())
            reverseArcs(firstOut, head, threads, firstIn, tail);
        // Staying within `forward` loses nothing: if the pivot reaches a node that leads back to
        // it, the pivot reaches the whole way back too. What gets marked is exactly the pivot's
        // component.
        std::fill(backward.begin(), backward.end(), 0);
        const std::uint64_t both =
            Reachability(firstIn.data(), tail.data(), &forward, backward, threads).from(pivot);
        // Half is not enough: of 10 nodes, 5 could be matched by another component of 5, while 6
        // cannot.
        if (2 * both > nodeCount) {
            std::vector<bool> kept(nodeCount);
            for (std::uint32_t node = 0; node < nodeCount; ++node)
                kept[node] = hasBit(backward, node);
            return kept;
        }
        // Only the component itself is ruled out. Other nodes the pivot reaches may still lie in a
        // larger one, so `forward` is not added here.
        for (std::size_t w = 0; w < words; ++w)
            tried[w] |= backward[w];
    }
    return largestOf(stronglyConnectedComponents(firstOut, head));
}

} // namespace Graph
