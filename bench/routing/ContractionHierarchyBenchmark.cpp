// Contraction hierarchies on generated road-like grids: preprocessing time,
// median query time and settled nodes, and the hierarchy's memory against
// the graph's. Prints one table row per graph size and metric.
//
//   contraction_hierarchy_benchmark [--threads=N] [--travel-time-only] [nodes ...]
//
// (default: every core, both metrics, 100000 and 1000000 nodes). Arcs
// scanned counts the arcs of every settled node's two lists: a search reads
// one to relax and the other to decide whether to stall.
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes;
    unsigned threads = 0;
    std::vector<Graph::Metric> metrics{Graph::Metric::TravelTime, Graph::Metric::Length};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::stoul(argument.substr(10)));
        else if (argument == "--travel-time-only")
            metrics = {Graph::Metric::TravelTime};
        else
            sizes.push_back(static_cast<std::uint32_t>(std::stoul(argument)));
    }
    if (sizes.empty())
        sizes = {100000, 1000000};
    constexpr int queries = 1000;
    constexpr int rounds = 3;

    std::printf("| nodes | arcs | metric | threads | preprocessing s | shortcuts | query µs "
                "(median) | settled (median) | settled (mean) | arcs scanned (mean) | hierarchy MB "
                "| graph MB | hierarchy ÷ graph "
                "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::uint32_t size : sizes) {
        Import::SyntheticRoadNetworkOptions network;
        network.nodes = size;
        const Graph::RoadGraph graph =
            Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
        for (const Graph::Metric metric : metrics) {
            Routing::ContractionOptions options;
            options.threads = threads;
            options.progress = &std::cerr;
            const Clock::time_point start = Clock::now();
            const Routing::ContractionHierarchy hierarchy =
                Routing::buildContractionHierarchy(graph, metric, options);
            const double preprocessing = secondsSince(start);

            std::mt19937 random(size);
            std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            for (int q = 0; q < queries; ++q)
                pairs.emplace_back(node(random), node(random));

            Routing::ContractionHierarchyQuery query(graph, hierarchy);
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
            std::printf(
                "| %u | %u | %s | %u | %.2f | %zu | %.1f | %u | %.0f | %.0f | %.1f | %.1f | "
                "%.2f |\n",
                graph.numNodes(), graph.numArcs(), Graph::metricName(metric),
                threads != 0 ? threads : std::thread::hardware_concurrency(), preprocessing,
                hierarchy.numArcs() - graph.numArcs(), median(microseconds), median(settled),
                settledSum / queries, scanned / queries, hierarchyMB, graphMB,
                hierarchyMB / graphMB);
            std::fflush(stdout);
        }
    }
    return 0;
}
