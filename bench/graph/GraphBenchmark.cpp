// Measurements of road graph data, one per process so that each reports its
// own peak memory:
//
//   graph_benchmark generate <nodes> <file.osm.pbf>   a synthetic network as OSM data
//   graph_benchmark import <OSM file> [threads] [passes]  import and build the graph
//
// threads: libosmium's decoding pool (0: its default); passes: 1 or 2 to
// force reading the file once or twice (default: by its size).
//
// Each measurement prints one JSON object on a line; scripts/bench-graph.sh
// runs them in interleaved rounds and reports medians.
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/OSMImport.h"
#include "Import/OSMWriter.h"
#include "Import/SyntheticRoadNetwork.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

int usage() {
    std::cerr << "usage: graph_benchmark generate <nodes> <file.osm.pbf>\n"
                 "       graph_benchmark import <OSM file> [threads] [passes]\n";
    return 2;
}

int generate(const std::string& nodes, const std::string& file) {
    const Clock::time_point start = Clock::now();
    Import::SyntheticRoadNetworkOptions options;
    options.nodes = static_cast<std::uint32_t>(std::stod(nodes));
    const Graph::ArcList arcList = Import::toArcList(Import::generateSyntheticRoadNetwork(options));
    std::string error;
    if (!Import::writeOSM(file, arcList, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::printf("{\"measure\": \"generate\", \"file\": \"%s\", \"nodes\": %zu, \"arcs\": %zu, "
                "\"seconds\": %.3f}\n",
                file.c_str(), arcList.positions.size(), arcList.arcs.size(), secondsSince(start));
    return 0;
}

int import(const std::string& file, int threads, int passes) {
    const Clock::time_point start = Clock::now();
    Import::OSMImportOptions options;
    options.threads = threads;
    if (passes == 1)
        options.maxBytesToReadOnce = UINT64_MAX;
    else if (passes == 2)
        options.maxBytesToReadOnce = 0;
    int passesTaken = 0;
    options.progress = [&passesTaken](const Import::OSMImportProgress& progress) {
        passesTaken = progress.passes;
    };
    Import::OSMImportReport report;
    Graph::ArcList arcList;
    std::string error;
    if (!Import::importOSM(file, arcList, error, options, &report)) {
        std::cerr << error << "\n";
        return 1;
    }
    const double readSeconds = secondsSince(start);
    const std::size_t importedNodes = arcList.positions.size();
    const std::size_t importedArcs = arcList.arcs.size();
    const Clock::time_point buildStart = Clock::now();
    const Graph::RoadGraph graph = Graph::buildRoadGraph(std::move(arcList));
    const double buildSeconds = secondsSince(buildStart);
    std::printf("{\"measure\": \"import\", \"file\": \"%s\", \"threads\": %d, \"passes\": %d, "
                "\"fileNodes\": %llu, \"importedNodes\": %zu, \"importedArcs\": %zu, "
                "\"graphNodes\": %u, \"graphArcs\": %u, \"readSeconds\": %.4f, "
                "\"buildSeconds\": %.4f, \"seconds\": %.4f, \"peakBytes\": %ld}\n",
                file.c_str(), threads, passesTaken,
                static_cast<unsigned long long>(report.nodesRead), importedNodes, importedArcs,
                graph.numNodes(), graph.numArcs(), readSeconds, buildSeconds, secondsSince(start),
                peakResidentBytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4)
        return generate(argv[2], argv[3]);
    if (command == "import" && argc >= 3 && argc <= 5)
        return import(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0,
                      argc == 5 ? std::atoi(argv[4]) : 0);
    return usage();
}
