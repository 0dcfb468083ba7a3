// Contraction hierarchies on generated road-like grids: preprocessing time,
// median query time, cold (each pair's first query, caches flushed before
// the round) and warm (the same pairs again), settled nodes, and the
// hierarchy's size and memory against the graph's. Prints one table row per
// graph size and metric.
//
//   contraction_hierarchy_benchmark [--threads=N] [--length-up-to=N] [--witness-limit=N]
//                                   [--priority-limit=N] [--option=<name>=<value> ...]
//                                   [map.osm.pbf ...] [nodes ...]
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
// The same file measures older builds of the library side by side
// (scripts/bench-ch.sh --baseline), which had no progress callback.
#if __has_include("Routing/ContractionHierarchy/ContractionProgressLine.h")
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"
#define HAS_PROGRESS_CALLBACK 1
#endif
#if __has_include("Routing/LocalQuery.h")
#include "Routing/LocalQuery.h"
#define HAS_LOCAL_QUERY 1
#endif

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

// The core's fields, where this build has them (older builds had no core).
template <typename OPTIONS>
auto setCoreOption(OPTIONS& options, const std::string& name, const std::string& value, int)
    -> decltype(options.coreDegree, bool()) {
    if (name == "coreDegree")
        return options.coreDegree = static_cast<std::uint32_t>(std::stoul(value)), true;
    if (name == "coreShare")
        return options.coreShare = std::stod(value), true;
    return false;
}
template <typename OPTIONS>
bool setCoreOption(OPTIONS&, const std::string&, const std::string&, long) {
    return false;
}
template <typename HIERARCHY>
auto coreSizeOf(const HIERARCHY& hierarchy, int) -> decltype(hierarchy.coreSize()) {
    return hierarchy.coreSize();
}
template <typename HIERARCHY> std::uint32_t coreSizeOf(const HIERARCHY&, long) {
    return 0;
}

// Sets a tuning field of the builder by name, where this build has it.
template <typename OPTIONS> bool setOption(OPTIONS& options, const std::string& assignment) {
    const std::size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    if (setCoreOption(options, name, assignment.substr(equals + 1), 0))
        return true;
    const auto value = static_cast<std::uint32_t>(std::stoul(assignment.substr(equals + 1)));
#ifdef HAS_PROGRESS_CALLBACK
    if (name == "eagerDegree")
        return options.eagerDegree = value, true;
    if (name == "twoHopDegree")
        return options.twoHopDegree = value, true;
    if (name == "denseSearchBytes")
        return options.denseSearchBytes = value, true;
    if (name == "arcsPerSettledNode")
        return options.arcsPerSettledNode = value, true;
#endif
    (void)options;
    (void)value;
    return false;
}

// Reads 256 MB, more than any cache of the machine holds.
void evictCaches() {
    static std::vector<std::uint64_t> buffer(32 << 20, 1);
    std::uint64_t sum = 0;
    for (std::uint64_t& word : buffer)
        sum += word++;
    if (sum == 42)
        std::puts("");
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
    // --option=name=value: a field of ContractionOptions that this build has.
    std::vector<std::string> tuning;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::stoul(argument.substr(10)));
        else if (argument.rfind("--witness-limit=", 0) == 0)
            witnessLimit = static_cast<std::uint32_t>(std::stoul(argument.substr(16)));
        else if (argument.rfind("--priority-limit=", 0) == 0)
            priorityLimit = static_cast<std::uint32_t>(std::stoul(argument.substr(17)));
        else if (argument.rfind("--option=", 0) == 0)
            tuning.push_back(argument.substr(9));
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
        "shortcuts | hierarchy arcs | core nodes | query µs cold (median) | query µs warm (median) "
        "| settled "
        "(median) | settled (mean) | arcs scanned (mean) | hierarchy MB | graph MB | hierarchy ÷ "
        "graph |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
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
            for (const std::string& option : tuning)
                if (!setOption(options, option)) {
                    std::cerr << "unknown option " << option << std::endl;
                    return 1;
                }
#ifdef HAS_PROGRESS_CALLBACK
            Routing::ContractionProgressLine line(std::cerr, false);
            options.progress = [&line](const Routing::ContractionProgress& progress) {
                line.update(progress);
                return true;
            };
#else
            options.progress = &std::cerr;
#endif
            const Clock::time_point start = Clock::now();
            const double cpuStart = processCpuSeconds();
            const Routing::ContractionHierarchy hierarchy =
                Routing::buildContractionHierarchy(graph, metric, options);
            const double preprocessing = secondsSince(start);
            // Every thread's time: the machine is shared, so the wall time
            // alone says little about the work.
            const double cpu = processCpuSeconds() - cpuStart;
            const std::uint32_t coreSize = coreSizeOf(hierarchy, 0);
            // A core's arcs are stored twice, in the up and the down lists;
            // counted once, as before there were cores.
            const std::size_t coreTwice = hierarchy.arrays().downFirst[graph.numNodes()] -
                                          hierarchy.arrays().downFirst[graph.numNodes() - coreSize];

            std::mt19937 random(graph.numNodes());
            std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            for (int q = 0; q < queries; ++q)
                pairs.emplace_back(node(random), node(random));

#ifdef HAS_LOCAL_QUERY
            Routing::LocalQuery<Routing::ContractionHierarchyQuery> query(graph, hierarchy);
#else
            Routing::ContractionHierarchyQuery query(graph, hierarchy);
#endif
            std::vector<double> cold, warm;
            std::vector<std::uint32_t> settled;
            double settledSum = 0, scanned = 0;
            // Round 0 is cold: each pair for the first time, after reading
            // more memory than the caches hold. Round 1 records the settled nodes, untimed; the
            // others are warm: the same pairs again.
            evictCaches();
            for (int round = 0; round <= rounds + 1; ++round) {
                query.recordSettledNodes(round == 1);
                for (const auto& [source, target] : pairs) {
                    const Clock::time_point queryStart = Clock::now();
                    query.run(source, target);
                    const double took = secondsSince(queryStart) * 1e6;
                    if (round == 0)
                        cold.push_back(took);
                    else if (round > 1)
                        warm.push_back(took);
                    if (round == 1) {
                        const auto& arrays = hierarchy.arrays();
                        // A core node's other list is not read (no stalling
                        // there); the count assumes half of them forward.
                        const std::uint32_t coreFirst = graph.numNodes() - coreSize;
                        for (const std::uint32_t node : query.settledNodes()) {
                            const std::uint32_t r = arrays.rankOfNode[node];
                            const double both = arrays.upFirst[r + 1] - arrays.upFirst[r] +
                                                arrays.downFirst[r + 1] - arrays.downFirst[r];
                            scanned += r < coreFirst ? both : both / 2;
                        }
                        settled.push_back(query.numSettled());
                        settledSum += query.numSettled();
                    }
                }
            }
            const double hierarchyMB = hierarchy.memoryBytes() / 1e6;
            const double graphMB = graph.memoryBytes() / 1e6;
            std::printf(
                "| %s | %u | %u | %s | %u | %.2f | %.1f | %zu | %zu | %u | %.1f | %.1f | %u | "
                "%.0f | %.0f | %.1f | %.1f | %.2f |\n",
                name.c_str(), graph.numNodes(), graph.numArcs(), Graph::metricName(metric),
                Routing::contractionThreads(options, graph.numNodes()), preprocessing, cpu,
                hierarchy.numArcs() - coreTwice - graph.numArcs(), hierarchy.numArcs(), coreSize,
                median(cold), median(warm), median(settled), settledSum / queries,
                scanned / queries, hierarchyMB, graphMB, hierarchyMB / graphMB);
            std::fflush(stdout);
        }
    }
    return 0;
}
