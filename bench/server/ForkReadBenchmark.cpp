// Fork cost and reading in a forked child, for one data set held the way a
// server holds it; scripts/bench-server.sh runs one configuration per
// process and interleaves the rounds.
//
//   ForkReadBenchmark fork <graph file | 8> mapped|built [--forks K]
//       fork+_exit+waitpid with the graph loaded as RoutePlanningServer loads
//       it: "mapped" = the graph file mapped, positions and coordinate tree
//       in memory after PageSharing; "built" = every array copied into
//       memory first, then PageSharing (a graph imported at start). "8": the
//       eight demonstration points and their tree.
//   ForkReadBenchmark read <source> <GiB | graph file> [--passes P]
//       reads one word per cache line of all the data in a forked child and
//       in the process itself, and times fork+exit+wait with it loaded.
//       Sources: memory (written memory after PageSharing), memory-thp
//       (anonymous memory in transparent huge pages, not shared), file (a
//       file on disk, mapped shared), graph-mapped, graph-built (the graph's
//       arrays and positions as above). A "+populate" suffix makes the child
//       call madvise(MADV_POPULATE_READ) on every range before it reads.
//       "memory-memfd" and "graph-built-memfd" keep PageSharing on its memory
//       file (as before it used a file in $TMPDIR).
//
// Prints one line of "key=value" figures (times in ms).
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Utilities/MappedFile.h"
#include "Utilities/PageSharing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Tree = CoordinateTree<Geometry::GeoMetirc>;

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "ForkReadBenchmark: " << message << std::endl;
    std::exit(2);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Range {
    const void* data;
    std::size_t bytes;
};

// Enters the range's pages into the page tables without a fault per page.
void populateRange(const Range& range) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(range.data) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(range.data) + range.bytes;
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ) != 0)
        fail(std::string("madvise(MADV_POPULATE_READ): ") + std::strerror(errno));
}

// One 8-byte word per 64-byte line, summed so that no read is left out.
std::uint64_t readAll(const std::vector<Range>& ranges) {
    std::uint64_t sum = 0;
    for (const Range& range : ranges) {
        const auto* words = static_cast<const std::uint64_t*>(range.data);
        const std::size_t count = range.bytes / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < count; i += 8)
            sum += words[i];
    }
    return sum;
}

double medianForkMs(int forks) {
    std::vector<double> times;
    for (int i = 0; i < forks; ++i) {
        const Clock::time_point start = Clock::now();
        const pid_t child = fork();
        if (child < 0)
            fail(std::string("fork: ") + std::strerror(errno));
        if (child == 0)
            _exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

// Graph arrays copied into vectors: what an import at start leaves.
Graph::RoadGraph builtCopy(const Graph::RoadGraph& mapped) {
    const Graph::RoadGraph::Views& views = mapped.arrays();
    auto copy = [](ArrayView<std::uint32_t> view) {
        return std::vector<std::uint32_t>(view.begin(), view.end());
    };
    Graph::RoadGraphArrays arrays{copy(views.firstOut),        copy(views.head),
                                  copy(views.lengthInCm),      copy(views.travelTimeInMs),
                                  copy(views.reverseFirstOut), copy(views.reverseTail),
                                  copy(views.reverseArc)};
    return Graph::RoadGraph(std::move(arrays), mapped.positions());
}

std::vector<Range> graphRanges(const Graph::RoadGraph& graph) {
    const Graph::RoadGraph::Views& v = graph.arrays();
    std::vector<Range> ranges;
    for (const ArrayView<std::uint32_t>* array :
         {&v.firstOut, &v.head, &v.lengthInCm, &v.travelTimeInMs, &v.reverseFirstOut,
          &v.reverseTail, &v.reverseArc})
        ranges.push_back({array->data(), array->size() * sizeof(std::uint32_t)});
    ranges.push_back(
        {graph.positions().data(), graph.positions().size() * sizeof(Geometry::Point)});
    return ranges;
}

Graph::GraphFile openGraph(const std::string& path) {
    std::string error;
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        fail(error);
    return *file;
}

int forkCommand(const std::string& data, const std::string& mode, int forks) {
    std::optional<Graph::GraphFile> file;
    Graph::RoadGraph graph;
    std::vector<Geometry::Point> points;
    if (data == "8") {
        points = Geometry::demonstrationPoints();
    } else {
        file = openGraph(data);
        graph = mode == "built" ? builtCopy(file->graph()) : file->graph();
        if (mode == "built")
            file.reset();
    }
    const std::vector<Geometry::Point>& treePoints = data == "8" ? points : graph.positions();
    Tree tree(treePoints, 10);
    graph.shareWithChildren();
    PageSharing::shareWithChildren(points);
    tree.shareWithChildren();
    // The server's parent has read the arrays by the time it serves (the
    // hierarchy build, the checks): their pages are in its page tables.
    std::uint64_t sum = readAll(graphRanges(graph));
    const double forkMs = medianForkMs(forks);
    std::printf("data=%s mode=%s nodes=%zu fork_ms=%.4f check=%llu\n", data.c_str(), mode.c_str(),
                treePoints.size(), forkMs, static_cast<unsigned long long>(sum % 10));
    return 0;
}

struct ChildFigures {
    double populateMs = 0;
    double readMs = 0;
    long faults = 0;
    std::uint64_t sum = 0;
};

ChildFigures readInChild(const std::vector<Range>& ranges, bool populate) {
    int channel[2];
    if (pipe(channel) != 0)
        fail("pipe");
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        close(channel[0]);
        ChildFigures figures;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const Clock::time_point start = Clock::now();
        if (populate) {
            for (const Range& range : ranges)
                populateRange(range);
        }
        figures.populateMs = millisecondsSince(start);
        figures.sum = readAll(ranges);
        figures.readMs = millisecondsSince(start);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        figures.faults = after.ru_minflt - before.ru_minflt;
        if (write(channel[1], &figures, sizeof figures) != sizeof figures)
            _exit(1);
        _exit(0);
    }
    close(channel[1]);
    ChildFigures figures;
    if (read(channel[0], &figures, sizeof figures) != sizeof figures)
        fail("no figures from the child");
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return figures;
}

int readCommand(const std::string& source, const std::string& sizeOrGraph, int passes) {
    const std::string base = source.substr(0, source.find('+'));
    const bool populate = source.find("+populate") != std::string::npos;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

    std::vector<Range> ranges;
    std::vector<std::uint64_t> written;
    std::shared_ptr<const MappedFile> mapped;
    std::optional<Graph::GraphFile> file;
    Graph::RoadGraph graph;
    void* hugeBlock = nullptr;
    std::size_t bytes = 0;
    const auto fill = [](std::uint64_t* words, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            words[i] = i * 0x9E3779B97F4A7C15ull;
    };
    const bool memfd = base.size() > 6 && base.compare(base.size() - 6, 6, "-memfd") == 0;
    const std::string kind = memfd ? base.substr(0, base.size() - 6) : base;
    if (memfd)
        setenv("TMPDIR", "/nonexistent-folder-for-a-memory-file", 1);
    if (kind == "memory" || kind == "memory-thp" || kind == "file") {
        bytes = static_cast<std::size_t>(std::atof(sizeOrGraph.c_str()) * (1ull << 30));
        bytes = bytes / page * page;
    }
    if (kind == "memory") {
        written.resize(bytes / sizeof(std::uint64_t));
        fill(written.data(), written.size());
        if (PageSharing::shareWithChildren(written) == 0)
            fail("PageSharing moved nothing");
        ranges.push_back({written.data(), bytes});
    } else if (kind == "memory-thp") {
        const std::size_t huge = 2u << 20;
        bytes = (bytes + huge - 1) / huge * huge;
        hugeBlock = std::aligned_alloc(huge, bytes);
        if (hugeBlock == nullptr)
            fail("aligned_alloc");
        madvise(hugeBlock, bytes, MADV_HUGEPAGE);
        fill(static_cast<std::uint64_t*>(hugeBlock), bytes / sizeof(std::uint64_t));
        ranges.push_back({hugeBlock, bytes});
    } else if (kind == "file") {
        // A file of the size on the benchmark's own disk, written like a
        // graph file and then mapped as one.
        const char* folder = std::getenv("BENCH_DATA_DIR");
        std::string templatePath = std::string(folder ? folder : "/tmp") + "/fork-read-XXXXXX";
        const int descriptor = mkstemp(templatePath.data());
        if (descriptor < 0)
            fail("mkstemp " + templatePath + ": " + std::strerror(errno));
        std::vector<std::uint64_t> piece((64u << 20) / sizeof(std::uint64_t));
        for (std::size_t offset = 0; offset < bytes; offset += 64u << 20) {
            fill(piece.data(), piece.size());
            const std::size_t now = std::min<std::size_t>(64u << 20, bytes - offset);
            if (pwrite(descriptor, piece.data(), now, static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(now))
                fail("write " + templatePath);
        }
        close(descriptor);
        std::string error;
        mapped = MappedFile::open(templatePath, error);
        unlink(templatePath.c_str());
        if (!mapped)
            fail(error);
        ranges.push_back({mapped->data(), mapped->size()});
    } else if (kind == "graph-mapped" || kind == "graph-built") {
        file = openGraph(sizeOrGraph);
        graph = kind == "graph-built" ? builtCopy(file->graph()) : file->graph();
        if (kind == "graph-built")
            file.reset();
        graph.shareWithChildren();
        ranges = graphRanges(graph);
        for (const Range& range : ranges)
            bytes += range.bytes;
    } else {
        fail("unknown source " + source);
    }

    // The process itself: warm (every page read once), then timed.
    std::uint64_t check = readAll(ranges);
    std::vector<double> parentMs, childMs, populateMs, faults;
    for (int pass = 0; pass < passes; ++pass) {
        const Clock::time_point start = Clock::now();
        const std::uint64_t sum = readAll(ranges);
        parentMs.push_back(millisecondsSince(start));
        const ChildFigures child = readInChild(ranges, populate);
        if (sum != check || child.sum != check)
            fail("the child read other data than the process");
        childMs.push_back(child.readMs);
        populateMs.push_back(child.populateMs);
        faults.push_back(static_cast<double>(child.faults));
    }
    const double forkMs = medianForkMs(100);
    const double parent = median(parentMs), inChild = median(childMs);
    std::printf("source=%s data=%s MB=%.1f parent_ms=%.2f child_ms=%.2f ratio=%.3f "
                "populate_ms=%.2f child_faults=%.0f fork_ms=%.4f\n",
                source.c_str(), sizeOrGraph.c_str(), bytes / 1e6, parent, inChild, inChild / parent,
                median(populateMs), median(faults), forkMs);
    std::free(hugeBlock);
    return 0;
}

int intOption(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i])
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        fail("usage: ForkReadBenchmark fork <graph file|8> mapped|built [--forks K] | read "
             "<source> <GiB|graph file> [--passes P]");
    const std::string command = argv[1];
    if (command == "fork")
        return forkCommand(argv[2], argv[3], intOption(argc, argv, "--forks", 200));
    if (command == "read")
        return readCommand(argv[2], argv[3], intOption(argc, argv, "--passes", 3));
    fail("unknown command " + command);
}
