// What writing a search-space answer costs beside the search itself: the
// Dijkstra plug-in answers random pairs on a generated road network with up
// to 100,000 settled nodes shown, as a forked child of the route-planning
// server does, and the result is written in both forms of the "ResultSet"
// (indented, compact), interleaved. Prints, per form, the medians of the
// write time, the bytes per shown node and the write time over the search's
// own "Run time (ms)" (per query, then the median).
//
//   answer_writing_benchmark [nodes] [queries]   (default 1000000 and 21)
#include "Algorithms/Routing/RoutePlugin.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Results/CompactResultsJSON.h"
#include "Results/ResultsToJSON.h"
#include "Routing/Dijkstra.h"
#include "Utilities/Vorla.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string parameter(const Result& result, const std::string& name) {
    for (const auto& [key, value] : result.parameters)
        if (key == name)
            return value;
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const std::uint32_t nodes = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
    const int queries = argc > 2 ? std::atoi(argv[2]) : 21;

    Import::SyntheticRoadNetworkOptions network;
    network.nodes = nodes;
    const Graph::RoadGraph graph =
        Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
    const std::vector<Geometry::Point>& points = graph.positions();
    std::printf("Generated road network: %u nodes, %u arcs.\n", graph.numNodes(), graph.numArcs());

    RoutePlugin<Routing::Dijkstra> dijkstra(
        graph, RouteResult::Style{"Dijkstra", Vorla::blue, Vorla::cyan});
    dijkstra.prepareSlots(1);
    dijkstra.useSlot(0);

    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<double> search, indented, compact, indentedBytes, compactBytes, indentedRatio,
        compactRatio;
    int attempts = 0;
    for (int q = 0; q < queries; ++attempts) {
        if (attempts == 100 * queries) {
            std::printf("Too few pairs settle 100,000 nodes on this network; give more nodes.\n");
            return 1;
        }
        const std::uint32_t source = node(random);
        const std::uint32_t target = node(random);
        const std::vector<Result> results = dijkstra.run(source, target);
        const std::size_t shown = results.front().nodes.size();
        // Pairs so near that few nodes are shown say nothing about writing.
        if (shown < 100000)
            continue;
        ++q;
        const double runTime = std::stod(parameter(results.front(), "Run time (ms)"));
        search.push_back(runTime);
        // Alternating which form goes first keeps cache and allocator
        // effects off either side.
        for (int round = 0; round < 2; ++round) {
            const bool compactFirst = (q + round) % 2 == 0;
            const auto start = std::chrono::steady_clock::now();
            const std::string document = compactFirst ? resultsToCompactJSON(results, points)
                                                      : resultsToJSON(results, points);
            const double ms = milliseconds(std::chrono::steady_clock::now() - start);
            const double perNode =
                static_cast<double>(document.size()) / static_cast<double>(shown);
            (compactFirst ? compact : indented).push_back(ms);
            (compactFirst ? compactBytes : indentedBytes).push_back(perNode);
            (compactFirst ? compactRatio : indentedRatio).push_back(ms / runTime);
        }
    }
    const double run = median(search);
    std::printf("%d queries with 100,000 settled nodes shown; median search run time %.2f ms.\n",
                queries, run);
    // The ratio is taken per query, then its median.
    std::printf("| form | write time (ms), median | bytes per shown node | write ÷ search |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| indented | %.2f | %.1f | %.2f |\n", median(indented), median(indentedBytes),
                median(indentedRatio));
    std::printf("| compact | %.2f | %.1f | %.2f |\n", median(compact), median(compactBytes),
                median(compactRatio));
    return 0;
}
