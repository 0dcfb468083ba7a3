#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Parallel {

// Threads started once and handed one loop at a time: for work made of many
// short parallel loops (thousands of rounds of a contraction), where
// starting threads for each loop would cost more than the loop.
class WorkerPool {
public:
    // `threads` in all, the caller's among them.
    explicit WorkerPool(unsigned threads) : threads(std::max(1u, threads)) {
        for (unsigned t = 1; t < this->threads; ++t)
            workers.emplace_back([this, t] { serve(t); });
    }
    ~WorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return threads; }

    // Calls body(thread, index) for every index below `count`, blocks of
    // `block` indices handed out on demand, on at most `useThreads` threads;
    // returns when all are done.
    template <typename BODY>
    void forEachIndex(std::size_t count, BODY&& body, unsigned useThreads, std::size_t block) {
        useThreads = static_cast<unsigned>(
            std::min<std::size_t>(std::min(useThreads, threads), (count + block - 1) / block));
        if (useThreads <= 1) {
            for (std::size_t i = 0; i < count; ++i)
                body(0u, i);
            return;
        }
        Job job;
        job.count = count;
        job.block = std::max<std::size_t>(1, block);
        using Body = std::remove_reference_t<BODY>;
        job.body = const_cast<void*>(static_cast<const void*>(&body));
        job.call = [](void* body, unsigned thread, std::size_t index) {
            (*static_cast<Body*>(body))(thread, index);
        };
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = &job;
            helpers = useThreads - 1;
            ++generation;
        }
        wake.notify_all();
        work(job, 0);
        std::unique_lock<std::mutex> lock(mutex);
        // Helpers that have not woken yet would find nothing left; those
        // that took the job leave it before it goes.
        helpers = 0;
        done.wait(lock, [&] { return job.running == 0; });
        current = nullptr;
    }

private:
    struct Job {
        std::size_t count = 0;
        std::size_t block = 1;
        void* body = nullptr;
        void (*call)(void*, unsigned, std::size_t) = nullptr;
        std::atomic<std::size_t> next{0};
        unsigned running = 0; // helpers inside work(); guarded by the mutex
    };

    static void work(Job& job, unsigned thread) {
        for (;;) {
            const std::size_t first = job.next.fetch_add(job.block);
            if (first >= job.count)
                return;
            const std::size_t end = std::min(job.count, first + job.block);
            for (std::size_t i = first; i < end; ++i)
                job.call(job.body, thread, i);
        }
    }

    void serve(unsigned thread) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || (generation != seen && helpers > 0); });
            if (stopping)
                return;
            seen = generation;
            Job& job = *current;
            --helpers;
            ++job.running;
            lock.unlock();
            work(job, thread);
            lock.lock();
            if (--job.running == 0)
                done.notify_all();
        }
    }

    const unsigned threads;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, done;
    Job* current = nullptr;
    unsigned helpers = 0;
    std::uint64_t generation = 0;
    bool stopping = false;
};

} // namespace Parallel
