// Contraction hierarchies on generated road-like grids: preprocessing time,
// median query time and settled nodes, and the hierarchy's memory against
// the graph's. Prints one table row per graph size and metric.
//
//   contraction_hierarchy_benchmark [--threads=N] [--length-up-to=N] [--witness-limit=N]
//                                   [--priority-limit=N] [map.osm.pbf ...] [nodes ...]
//
// (default: every core; generated networks of 1e5, 1e6 and 1e7 nodes; the
// length metric only up to 1e5 nodes and on maps). Arcs
// scanned counts the arcs of every settled node's two lists: a search reads
// one to relax and the other to decide whether to stall.
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"
#include "Routing/LocalQuery.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + 1e-9 * static_cast<double>(time.tv_nsec);
}

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes;
    unsigned threads = 0;
    // On a grid the length gives little hierarchy: its contraction grows
    // much faster than linearly, so by default only the smallest size has it.
    std::uint32_t lengthUpTo = 100000;
    // The witness searches' settled-node limits; 0 keeps the defaults.
    std::uint32_t witnessLimit = 0, priorityLimit = 0;
    std::vector<std::string> maps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::stoul(argument.substr(10)));
        else if (argument.rfind("--witness-limit=", 0) == 0)
            witnessLimit = static_cast<std::uint32_t>(std::stoul(argument.substr(16)));
        else if (argument.rfind("--priority-limit=", 0) == 0)
            priorityLimit = static_cast<std::uint32_t>(std::stoul(argument.substr(17)));
        else if (argument.rfind("--length-up-to=", 0) == 0)
            lengthUpTo = static_cast<std::uint32_t>(std::stoul(argument.substr(15)));
        else if (argument.find(".osm") != std::string::npos)
            maps.push_back(argument);
        else
            sizes.push_back(static_cast<std::uint32_t>(std::stoul(argument)));
    }
    if (sizes.empty() && maps.empty())
        sizes = {100000, 1000000, 10000000};
    constexpr int queries = 1000;
    constexpr int rounds = 3;

    std::printf(
        "| graph | nodes | arcs | metric | threads | preprocessing s | preprocessing CPU s | "
        "shortcuts | query µs "
        "(median) | settled (median) | settled (mean) | arcs scanned (mean) | hierarchy MB "
        "| graph MB | hierarchy ÷ graph "
        "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::pair<std::string, Graph::RoadGraph>> graphs;
    for (const std::string& map : maps) {
        Import::LoadedRoadGraph loaded;
        std::string error;
        if (!Import::loadRoadGraph(map, {}, loaded, error)) {
            std::cerr << error << std::endl;
            return 1;
        }
        graphs.emplace_back(map.substr(map.find_last_of('/') + 1), loaded.graph);
    }
    for (std::size_t g = 0; g < graphs.size() + sizes.size(); ++g) {
        std::string name = "generated";
        Graph::RoadGraph graph;
        if (g < graphs.size()) {
            name = graphs[g].first;
            graph = graphs[g].second;
        } else {
            Import::SyntheticRoadNetworkOptions network;
            network.nodes = sizes[g - graphs.size()];
            graph = Graph::buildRoadGraph(
                Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
        }
        std::vector<Graph::Metric> metrics{Graph::Metric::TravelTime};
        if (g < graphs.size() || graph.numNodes() <= lengthUpTo)
            metrics.push_back(Graph::Metric::Length);
        for (const Graph::Metric metric : metrics) {
            Routing::ContractionOptions options;
            options.threads = threads;
            if (witnessLimit != 0)
                options.witnessSettledLimit = witnessLimit;
            if (priorityLimit != 0)
                options.priorityWitnessSettledLimit = priorityLimit;
            Routing::ContractionProgressLine line(std::cerr, false);
            options.progress = [&line](const Routing::ContractionProgress& progress) {
                line.update(progress);
                return true;
            };
            const Clock::time_point start = Clock::now();
            const double cpuStart = processCpuSeconds();
            const Routing::ContractionHierarchy hierarchy =
                Routing::buildContractionHierarchy(graph, metric, options);
            const double preprocessing = secondsSince(start);
            // Every thread's time: the machine is shared, so the wall time
            // alone says little about the work.
            const double cpu = processCpuSeconds() - cpuStart;

            std::mt19937 random(graph.numNodes());
            std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            for (int q = 0; q < queries; ++q)
                pairs.emplace_back(node(random), node(random));

            Routing::LocalQuery<Routing::ContractionHierarchyQuery> query(graph, hierarchy);
            std::vector<double> microseconds;
            std::vector<std::uint32_t> settled;
            double settledSum = 0, scanned = 0;
            // The first round records the settled nodes and is not timed.
            for (int round = 0; round <= rounds; ++round) {
                query.recordSettledNodes(round == 0);
                for (const auto& [source, target] : pairs) {
                    const Clock::time_point queryStart = Clock::now();
                    query.run(source, target);
                    if (round > 0)
                        microseconds.push_back(secondsSince(queryStart) * 1e6);
                    if (round == 0) {
                        const auto& arrays = hierarchy.arrays();
                        for (const std::uint32_t node : query.settledNodes()) {
                            const std::uint32_t r = arrays.rankOfNode[node];
                            scanned += arrays.upFirst[r + 1] - arrays.upFirst[r] +
                                       arrays.downFirst[r + 1] - arrays.downFirst[r];
                        }
                        settled.push_back(query.numSettled());
                        settledSum += query.numSettled();
                    }
                }
            }
            const double hierarchyMB = hierarchy.memoryBytes() / 1e6;
            const double graphMB = graph.memoryBytes() / 1e6;
            std::printf("| %s | %u | %u | %s | %u | %.2f | %.1f | %zu | %.1f | %u | %.0f | %.0f | "
                        "%.1f | %.1f | "
                        "%.2f |\n",
                        name.c_str(), graph.numNodes(), graph.numArcs(), Graph::metricName(metric),
                        Routing::contractionThreads(options, graph.numNodes()), preprocessing, cpu,
                        hierarchy.numArcs() - graph.numArcs(), median(microseconds),
                        median(settled), settledSum / queries, scanned / queries, hierarchyMB,
                        graphMB, hierarchyMB / graphMB);
            std::fflush(stdout);
        }
    }
    return 0;
}
