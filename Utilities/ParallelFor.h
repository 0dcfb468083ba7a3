#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <thread>
#include <vector>

namespace Parallel {

// Threads to use for work that scales with the cores: all of them. Asked
// once: the library reads it from /sys each time.
inline unsigned defaultThreads() {
    static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return threads;
}

// Levels of a divide-and-conquer build whose halves run on threads of their
// own: about four subtrees a thread, so that uneven ones even out, and at
// most 64.
inline int sideBySideLevels(unsigned threads = defaultThreads()) {
    int levels = 0;
    while (levels < 6 && (1u << levels) < 4 * threads)
        ++levels;
    return levels;
}

// Calls body(thread, index) for every index below `count` on up to `threads`
// threads (thread 0 is the caller's), handing out blocks of indices on
// demand so that a thread that draws cheap ones takes more of them.
template <typename BODY>
void forEachIndex(std::size_t count, BODY&& body, unsigned threads = defaultThreads(),
                  std::size_t block = 0) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(0u, i);
        return;
    }
    if (block == 0)
        block = std::max<std::size_t>(1, std::min<std::size_t>(4096, count / (threads * 16)));
    std::atomic<std::size_t> next{0};
    const auto work = [&](unsigned thread) {
        for (;;) {
            const std::size_t first = next.fetch_add(block);
            if (first >= count)
                return;
            const std::size_t end = std::min(count, first + block);
            for (std::size_t i = first; i < end; ++i)
                body(thread, i);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work, t);
    work(0);
    for (std::thread& worker : workers)
        worker.join();
}

// Calls work(begin, end) for `shares` contiguous parts of [0, count), the
// part s from count * s / shares on, each part on a thread of its own (the
// first on the caller's).
template <typename WORK> void forEachShare(std::size_t count, std::size_t shares, WORK&& work) {
    shares = std::max<std::size_t>(1, shares);
    forEachIndex(
        shares,
        [&](unsigned, std::size_t s) { work(count * s / shares, count * (s + 1) / shares); },
        static_cast<unsigned>(shares), 1);
}

// Sorts `values` like std::sort with `less`: pieces sorted side by side,
// then merged pairwise, each round's merges side by side.
template <typename T, typename LESS>
void sort(std::vector<T>& values, LESS less, unsigned threads = defaultThreads()) {
    const std::size_t count = values.size();
    std::size_t pieces = 1;
    while (pieces < threads && count / (pieces * 2) >= 65536)
        pieces *= 2;
    if (pieces == 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    std::vector<std::size_t> bounds(pieces + 1);
    for (std::size_t p = 0; p <= pieces; ++p)
        bounds[p] = count * p / pieces;
    forEachIndex(
        pieces,
        [&](unsigned, std::size_t p) {
            std::sort(values.begin() + bounds[p], values.begin() + bounds[p + 1], less);
        },
        threads, 1);
    std::vector<T> buffer(count);
    std::vector<T>* from = &values;
    std::vector<T>* to = &buffer;
    for (std::size_t width = 1; width < pieces; width *= 2) {
        forEachIndex(
            pieces / (2 * width),
            [&](unsigned, std::size_t m) {
                const std::size_t begin = bounds[2 * width * m];
                const std::size_t middle = bounds[2 * width * m + width];
                const std::size_t end = bounds[2 * width * (m + 1)];
                std::merge(from->begin() + begin, from->begin() + middle, from->begin() + middle,
                           from->begin() + end, to->begin() + begin, less);
            },
            threads, 1);
        std::swap(from, to);
    }
    if (from != &values)
        values.swap(*from);
}

} // namespace Parallel
