// The demonstration server's assembly over a chosen data size, for timing
// forked servlet runs against the size of the process:
//
//   BenchmarkServer -p PORT -d ROOT [--points N] [--extra-gb G]
//                   [--memory plain|hugepages|shared] [--fork-loop K]
//                   [--fork-seconds S] [--fork-threads T] [--workers W]
//
// --points 8 gives the demonstration points, other counts uniform random ones
// (fixed seed, see BenchCommon.h). --extra-gb adds a block of read-only data
// written at start-up, standing in for a road graph. --memory hugepages asks
// for transparent huge pages on the big buffers before they are filled;
// shared hands the finished structures to PageSharing. --fork-loop K starts
// the HTTP server (so that the process has its threads) and then times K bare
// fork + _exit + waitpid instead of serving (stopping after S seconds), on
// T threads side by side (default 1). --workers gives the HTTP library W
// worker threads instead of the demonstration program's ten (the
// route-planning server has 64 + cores + 64): each idle thread a process
// has makes every fork and exit dearer.
//
// Prints "READY ..." with the resident size and the size of its memory files
// once it serves (or loops), then serves until standard input ends, like the
// shipped program.
#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/Point.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"
#include "bench/http/BenchCommon.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Tree = CoordinateTree<Geometry::GeoMetirc>;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// resize() without zeroing: the extra block is written once, by the threads
// that fill it, so that huge-page advice given before still applies.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <typename U> void construct(U* place) { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Arguments> void construct(U* place, Arguments&&... values) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(values)...);
    }
};
using ExtraBlock = std::vector<std::uint64_t, UninitializedAllocator<std::uint64_t>>;

// The whole pages of a reserved, still untouched buffer.
void adviseHugePages(const void* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0)
        std::cerr << "madvise(MADV_HUGEPAGE): " << std::strerror(errno) << std::endl;
}

// A KiB figure of /proc/self/status, like "VmRSS:"; -1 when unreadable.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;) {
        if (word == field) {
            long kib = -1;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

// KiB in memory files mapped by this process, as PageSharing makes them:
// they hold the shared data whether or not a page of it was touched, so the
// resident size alone leaves most of them out.
long memoryFileKiB() {
    std::ifstream maps("/proc/self/maps");
    long kib = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:") == std::string::npos)
            continue;
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2)
            kib += static_cast<long>((end - begin) / 1024);
    }
    return kib;
}

std::string hugePageSetting() {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(file, line);
    const auto open = line.find('['), close = line.find(']');
    return open == std::string::npos || close == std::string::npos
               ? "unknown"
               : line.substr(open + 1, close - open - 1);
}

// Written by all cores; the sum keeps the writes from being optimised away
// and shows that two runs hold the same data.
std::uint64_t fillExtraBlock(ExtraBlock& block) {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::uint64_t> sums(threads, 0);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::size_t begin = block.size() * t / threads;
            const std::size_t end = block.size() * (t + 1) / threads;
            std::uint64_t sum = 0;
            for (std::size_t i = begin; i < end; ++i) {
                block[i] = Bench::pseudoRandom(Bench::extraStream, i);
                sum += block[i];
            }
            sums[t] = sum;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    std::uint64_t sum = 0;
    for (const std::uint64_t threadSum : sums)
        sum += threadSum;
    return sum;
}

// The tree's own arrays show in the drop of anon_kib (the tree does not
// report their bytes).
std::size_t shareStructures(const std::vector<Geometry::Point>& points, const ExtraBlock& extra,
                            Tree& tree) {
    tree.shareWithChildren();
    return PageSharing::shareWithChildren(points) + PageSharing::shareWithChildren(extra);
}

// Bare fork cost at this process size: the same system calls a servlet run
// makes around its work. Ends after `iterations` or, past five, after
// `seconds` (0: no limit), so that slow forks keep the run short.
void forkLoop(int iterations, double seconds, std::vector<double>& milliseconds) {
    milliseconds.reserve(iterations);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < iterations; ++i) {
        if (seconds > 0 && i >= 5 && secondsSince(start) >= seconds) {
            iterations = i;
            break;
        }
        const Clock::time_point begin = Clock::now();
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (pid == 0)
            _exit(0);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        milliseconds.push_back(secondsSince(begin) * 1e3);
    }
}

// The loop on `threads` threads side by side, as that many clients' runs
// would fork; the rate counts the forks of all of them.
void forkLoops(int iterations, double seconds, int threads) {
    std::vector<std::vector<double>> each(static_cast<std::size_t>(threads));
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] { forkLoop(iterations, seconds, each[i]); });
    for (std::thread& thread : running)
        thread.join();
    const double total = secondsSince(start);
    std::vector<double> milliseconds;
    for (const std::vector<double>& one : each)
        milliseconds.insert(milliseconds.end(), one.begin(), one.end());
    const std::size_t forks = milliseconds.size();
    std::sort(milliseconds.begin(), milliseconds.end());
    std::cout << "FORK threads=" << threads << " iterations=" << forks << " seconds=" << total
              << " rate_per_s=" << static_cast<double>(forks) / total
              << " p50_ms=" << Bench::percentile(milliseconds, 0.5)
              << " p99_ms=" << Bench::percentile(milliseconds, 0.99) << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    checkAsserts();
    const Bench::Options options(argc, argv,
                                 {"p", "d", "-points", "-extra-gb", "-memory", "-fork-loop",
                                  "-fork-seconds", "-fork-threads", "-workers"});
    const std::size_t pointCount = Bench::pointCount(options);
    const double extraGB = options.number("-extra-gb", 0);
    const std::string memory = options.text("-memory", "plain");
    const int forkIterations = static_cast<int>(options.number("-fork-loop", 0));
    if (memory != "plain" && memory != "hugepages" && memory != "shared")
        Bench::Options::fail("--memory is plain, hugepages or shared");
    if (extraGB < 0 || extraGB > 64 || forkIterations < 0)
        Bench::Options::fail("--extra-gb is 0 to 64, --fork-loop at least 0");
    const bool hugePages = memory == "hugepages";
    if (hugePages && hugePageSetting() == "never")
        std::cerr << "Transparent huge pages are off: hugepages runs like plain." << std::endl;

    const Clock::time_point start = Clock::now();
    std::vector<Geometry::Point> points;
    points.reserve(pointCount);
    if (hugePages)
        adviseHugePages(points.data(), pointCount * sizeof(Geometry::Point));
    Bench::appendPoints(points, pointCount);

    ExtraBlock extra;
    extra.reserve(static_cast<std::size_t>(extraGB * (1ull << 30)) / sizeof(std::uint64_t));
    if (hugePages)
        adviseHugePages(extra.data(), extra.capacity() * sizeof(std::uint64_t));
    extra.resize(extra.capacity());
    const std::uint64_t checksum = fillExtraBlock(extra);
    const double dataSeconds = secondsSince(start);

    Tree tree(points, 10);
    const double treeSeconds = secondsSince(start) - dataSeconds;
    const std::size_t sharedBytes = memory == "shared" ? shareStructures(points, extra, tree) : 0;
    const double buildSeconds = secondsSince(start);

    Orvane::ServingLimits limits;
    limits.workers = static_cast<int>(options.number("-workers", limits.workers));
    if (limits.workers < 1 || limits.workers > 4096)
        Bench::Options::fail("--workers is 1 to 4096");
    Orvane::HTTPServer server(true, limits);
    server.SetRootDirectory(options.text("d", "."));

    HelloWorld helloWorld;
    Orvane::StandardServlets<Tree> servlets(server, points, tree,
                                            {{"halloWorldServlet", "Hello World!", helloWorld}});

    if (!server.Start(static_cast<int>(options.number("p", 8080)), true))
        return 1;
    std::cout << "READY points=" << points.size() << " extra_bytes=" << extra.size() * 8
              << " memory=" << memory << " thp=" << hugePageSetting()
              << " rss_kib=" << statusKiB("VmRSS:") << " anon_kib=" << statusKiB("RssAnon:")
              << " shmem_kib=" << statusKiB("RssShmem:") << " memfd_kib=" << memoryFileKiB()
              << " shared_bytes=" << sharedBytes << " data_s=" << dataSeconds
              << " tree_s=" << treeSeconds << " build_s=" << buildSeconds
              << " checksum=" << checksum << std::endl;

    if (forkIterations > 0)
        forkLoops(forkIterations, options.number("-fork-seconds", 0),
                  std::max(1, static_cast<int>(options.number("-fork-threads", 1))));
    else
        Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
