// How fast a graph file is ready and checked, and what a graph costs in
// memory, for generated road networks of 1e6 and 1e7 nodes. "Ready" is what
// a program does before its first query: map the file, check the header,
// every section's checksum and the graph itself, and take the arrays as
// views; the positions copy is measured on its own, and "verify" is the
// checksums once more. The cold variants first drop the file from the page
// cache.

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dataFolder = "build-bench-graphfile/data";
std::map<std::uint32_t, std::string> graphFiles;

[[noreturn]] void fail(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A generated network as a graph file, made once and kept in the data
// folder: generating and building 1e7 nodes takes far longer than the
// measurements.
const std::string& graphFileFor(std::uint32_t nodes) {
    auto known = graphFiles.find(nodes);
    if (known != graphFiles.end())
        return known->second;
    const std::string path = dataFolder + "/synthetic-" + std::to_string(nodes) + ".graph";
    std::string error;
    if (!Graph::GraphFile::open(path, error)) {
        std::cerr << "Generating a road network of " << nodes << " nodes into " << path << "..."
                  << std::flush;
        const auto start = std::chrono::steady_clock::now();
        Import::SyntheticRoadNetworkOptions options;
        options.nodes = nodes;
        Graph::RoadGraph graph =
            Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(options)));
        if (!Graph::writeGraphFile(path, graph, error))
            fail(error);
        std::cerr << " " << secondsSince(start) << " s" << std::endl;
    }
    return graphFiles[nodes] = path;
}

Graph::GraphFile openOrFail(const std::string& path) {
    std::string error;
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        fail(error);
    return *file;
}

// Drops the file's clean pages from the page cache (it must not be mapped).
void dropFromPageCache(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0 || ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0)
        fail(path + ": cannot drop from the page cache");
    ::close(descriptor);
}

// Kilobytes of this process's resident anonymous (private) and file-backed
// memory.
std::map<std::string, double> residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::map<std::string, double> result;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream words(line);
        std::string key;
        double value = 0;
        if (words >> key >> value && (key == "RssAnon:" || key == "RssFile:"))
            result[key] = value;
    }
    return result;
}

void ready(benchmark::State& state, bool cold) {
    const std::string& path = graphFileFor(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromPageCache(path);
            state.ResumeTiming();
        }
        Graph::GraphFile file = openOrFail(path);
        Graph::RoadGraph::Views views = file.views();
        benchmark::DoNotOptimize(views);
    }
}

void positions(benchmark::State& state, bool cold) {
    const std::string& path = graphFileFor(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            dropFromPageCache(path);
        Graph::GraphFile file = openOrFail(path);
        state.ResumeTiming();
        std::vector<Geometry::Point> copied = file.positions();
        benchmark::DoNotOptimize(copied.data());
        state.PauseTiming();
        copied = {}; // freeing is not part of the load
        state.ResumeTiming();
    }
}

void verify(benchmark::State& state, bool cold) {
    const std::string& path = graphFileFor(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            dropFromPageCache(path);
        Graph::GraphFile file = openOrFail(path);
        state.ResumeTiming();
        std::string error;
        if (!file.verify(error))
            fail(error);
    }
}

void writeFile(benchmark::State& state) {
    const std::string& path = graphFileFor(static_cast<std::uint32_t>(state.range(0)));
    const Graph::RoadGraph graph = openOrFail(path).graph();
    const std::string copy = dataFolder + "/written.graph";
    for (auto _ : state) {
        std::string error;
        if (!Graph::writeGraphFile(copy, graph, error))
            fail(error);
    }
    std::remove(copy.c_str());
}

// Bytes per node and per arc of the arrays, and what loading adds to the
// process: private memory for the positions copy; the arrays stay pages of
// the page cache, shared by every process and child that maps the file.
void memory(benchmark::State& state) {
    const std::string& path = graphFileFor(static_cast<std::uint32_t>(state.range(0)));
    double privateBytes = 0;
    double fileBytesTouched = 0;
    Graph::RoadGraph graph;
    for (auto _ : state) {
        const auto before = residentKilobytes();
        Graph::GraphFile file = openOrFail(path);
        graph = file.graph();
        const auto loaded = residentKilobytes();
        std::string error;
        if (!file.verify(error))
            fail(error);
        const auto verified = residentKilobytes();
        privateBytes = (loaded.at("RssAnon:") - before.at("RssAnon:")) * 1024;
        fileBytesTouched = (verified.at("RssFile:") - before.at("RssFile:")) * 1024;
    }
    const double nodes = graph.numNodes();
    const double arcs = graph.numArcs();
    const Graph::RoadGraph::Views& views = graph.arrays();
    const double nodeArrayBytes =
        (views.firstOut.size() + views.reverseFirstOut.size()) * sizeof(std::uint32_t);
    const double arcArrayBytes =
        (views.head.size() + views.lengthInCm.size() + views.travelTimeInMs.size() +
         views.reverseTail.size() + views.reverseArc.size()) *
        sizeof(std::uint32_t);
    struct stat status;
    ::stat(path.c_str(), &status);
    state.counters["nodes"] = nodes;
    state.counters["arcs"] = arcs;
    state.counters["fileBytes"] = static_cast<double>(status.st_size);
    state.counters["graphBytes"] = static_cast<double>(graph.memoryBytes());
    state.counters["arcBytesPerArc"] = arcArrayBytes / arcs;
    state.counters["nodeBytesPerNode"] = nodeArrayBytes / nodes;
    state.counters["positionBytesPerNode"] = sizeof(Geometry::Point);
    // Against the goal of 40 bytes per arc plus 16 per node of positions.
    state.counters["goalBytes"] = 40 * arcs + 16 * nodes;
    state.counters["privateBytesAtLoad"] = privateBytes;
    state.counters["fileBytesMappedAfterVerify"] = fileBytesTouched;
}

void registerBenchmarks(const std::vector<std::int64_t>& sizes) {
    auto each = [&](benchmark::internal::Benchmark* benchmark) {
        for (std::int64_t size : sizes)
            benchmark->Arg(size);
        return benchmark->UseRealTime();
    };
    each(benchmark::RegisterBenchmark("ready/warm", ready, false))->Unit(benchmark::kMicrosecond);
    each(benchmark::RegisterBenchmark("ready/cold", ready, true))->Unit(benchmark::kMicrosecond);
    each(benchmark::RegisterBenchmark("positions/warm", positions, false))
        ->Unit(benchmark::kMillisecond);
    each(benchmark::RegisterBenchmark("positions/cold", positions, true))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    each(benchmark::RegisterBenchmark("verify/warm", verify, false))->Unit(benchmark::kMillisecond);
    each(benchmark::RegisterBenchmark("verify/cold", verify, true))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    each(benchmark::RegisterBenchmark("write", writeFile))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    each(benchmark::RegisterBenchmark("memory", memory))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

} // namespace

// Own options, before Google Benchmark's:
//   --sizes=1000000,10000000   node counts of the generated networks
//   --data=<folder>            where the generated graph files are kept
int main(int argc, char** argv) {
    std::vector<std::int64_t> sizes = {1000000, 10000000};
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            std::istringstream list(argument.substr(8));
            std::string size;
            while (std::getline(list, size, ','))
                sizes.push_back(std::stoll(size));
        } else if (argument.rfind("--data=", 0) == 0) {
            dataFolder = argument.substr(7);
        } else {
            rest.push_back(argv[i]);
        }
    }
    // A fixed threshold: every large block is then mapped on its own and
    // returned when freed, so that resident memory shows what a load adds.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mkdir(dataFolder.c_str(), 0755);
    // Generated before anything is timed, so that no run waits for it.
    for (std::int64_t size : sizes)
        graphFileFor(static_cast<std::uint32_t>(size));
    registerBenchmarks(sizes);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
