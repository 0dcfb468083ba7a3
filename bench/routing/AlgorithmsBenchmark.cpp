// The algorithms beyond the classic four against the searches they are
// measured by, on the same seeded pairs and sources in one run:
//
// - ALT against bidirectional Dijkstra (settled nodes) and against A* with
//   the great-circle bound (query time);
// - PHAST against Dijkstra one-to-all, over the whole graph;
// - customizable contraction hierarchies: order, topology, customization on
//   one thread and on all, queries.
//
// Queries run in interleaved rounds (each round runs every algorithm on every
// pair in turn); times are the median of each round's median, with every
// round's ratio beside. Answers are compared with Dijkstra's: a wrong one is
// counted in the table.
//
//   algorithms_benchmark [--pairs=N] [--sources=N] [--rounds=N] [--length-up-to=N]
//                        [map.osm.pbf ...] [nodes ...]
//
// (default: Monaco, generated networks of 1e5 and 1e6 nodes; 100 pairs, 10
// sources, 3 rounds; the length metric's hierarchy, for PHAST, up to 1e5
// nodes, since on a grid it barely contracts).
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/PHAST.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"
#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"
#include "Routing/Dijkstra.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/LandmarkSelection.h"
#include "Routing/LocalQuery.h"
#include "Routing/OneToAllDijkstra.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Intervals in this file are read here as fractional seconds on the steady clock, which a change
// of the system time does not move. Callers scale the result themselves: by 1e6 for microseconds,
// by 1e3 for milliseconds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's values in round order, which the lists
// printed beside the medians rely on. An even count gives the upper of the two middle values: for
// 1, 2, 3, 4 the index is 2 and the result 3. There must be at least one value.
template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the order of the rounds, so a drift from first to last stays visible in the table. With
// two decimals, 0.5 and 0.25 become "0.50 / 0.25"; no values give an empty text.
std::string roundList(const std::vector<double>& values, int decimals) {
    std::string text;
    for (const double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%.*f", decimals, value);
        text += (text.empty() ? "" : " / ") + std::string(number);
    }
    return text;
}

// Pairs, sources and rounds each have to be at least 1, because a median is taken over each of
// them. lengthUpTo is a number of nodes and limits only PHAST on the length metric of generated
// graphs.
struct Options {
    int pairs = 100;
    int sources = 10;
    int rounds = 3;
    std::uint32_t lengthUpTo = 100000;
};

// One search's per-round median query time and its settled nodes.
struct Timing {
    // Gets one entry per call of timeRound, so the index is the round, and entries of two
    // algorithms at the same index were measured in the same round.
    std::vector<double> roundMedians;
    // Summed over the pairs of the counted round alone. Being a double, it makes the means and
    // ratios derived from it floating-point divisions.
    double settledSum = 0;
};

// Runs one algorithm once over all pairs and appends the median time to timing. expected[i] has to
// be the distance of pairs[i]. The caller passes count as true for a single round, otherwise
// settledSum would grow with the number of rounds and no longer give a mean per pair. wrong is
// added to, not reset, so several algorithms can share it.
template <typename Query>
void timeRound(Query& query, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
               const std::vector<Routing::Distance>& expected, bool count, Timing& timing,
               std::uint32_t& wrong) {
    std::vector<double> microseconds;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The clock covers run alone: the settled count and the comparison below come after the
        // time has been taken.
        const Clock::time_point start = Clock::now();
        query.run(pairs[i].first, pairs[i].second);
        microseconds.push_back(secondsSince(start) * 1e6);
        if (count) {
            timing.settledSum += query.numSettled();
            wrong += query.distance() != expected[i];
        }
    }
    timing.roundMedians.push_back(median(microseconds));
}

void benchmarkALT(const std::string& name, const Graph::RoadGraph& graph, Graph::Metric metric,
                  const Options& options) {
    // Selecting the landmarks is preprocessing, so it has a column of its own and enters no query
    // time.
    const Clock::time_point start = Clock::now();
    const Routing::Landmarks landmarks = Routing::selectLandmarks(graph, metric);
    const double selection = secondsSince(start);

    // The seed depends on the node count and not on the metric, so both metrics of a graph are
    // measured on the same pairs. The graph needs at least one node, since the largest id drawn is
    // the count minus one in unsigned arithmetic.
    std::mt19937 random(graph.numNodes());
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (int q = 0; q < options.pairs; ++q)
        pairs.emplace_back(node(random), node(random));
    // The reference distances, in the order of pairs. The inner scope destroys this Dijkstra
    // search before the timed ones are set up.
    std::vector<Routing::Distance> expected;
    {
        Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, metric);
        for (const auto& [source, target] : pairs) {
            dijkstra.run(source, target);
            expected.push_back(dijkstra.distance());
        }
    }
    // The three searches are set up once and reused for all rounds, so their construction is not
    // part of a query time.
    Routing::LocalQuery<Routing::ALT> alt(
        graph, Routing::ALT(graph, metric, Routing::LandmarkPotential(landmarks)));
    Routing::LocalQuery<Routing::AStar> aStar(graph, metric);
    Routing::LocalQuery<Routing::BidirectionalDijkstra> bidirectional(graph, metric);
    Timing altTiming, aStarTiming, bidirectionalTiming;
    std::uint32_t wrong = 0;
    // Within a round the three searches follow each other directly, so a slow spell of the machine
    // tends to touch all of them and disturbs their ratio less than separate runs would.
    for (int round = 0; round < options.rounds; ++round) {
        const bool count = round == 0;
        timeRound(alt, pairs, expected, count, altTiming, wrong);
        timeRound(aStar, pairs, expected, count, aStarTiming, wrong);
        timeRound(bidirectional, pairs, expected, count, bidirectionalTiming, wrong);
    }
    // Dividing round by round compares times measured close together. The median of these ratios
    // is what the table shows, and it can differ from the ratio of the two medians printed in the
    // same row.
    std::vector<double> timeRatios;
    for (int round = 0; round < options.rounds; ++round)
        timeRatios.push_back(altTiming.roundMedians[round] / aStarTiming.roundMedians[round]);
    // Settled sums cover one round, so dividing by the pairs gives the mean per query. The wrong
    // column is out of three times the pairs, one check per algorithm and pair: with 100 pairs, 4
    // wrong answers print as 4/300.
    std::printf(
        "| %s | %u | %s | %u | %.1f | %.0f | %.0f | %.0f | %.3f | %.0f | %.0f | %.0f | "
        "%.2f (%s) | %u/%d |\n",
        name.c_str(), graph.numNodes(), Graph::metricName(metric), landmarks.count(), selection,
        altTiming.settledSum / options.pairs, aStarTiming.settledSum / options.pairs,
        bidirectionalTiming.settledSum / options.pairs,
        altTiming.settledSum / bidirectionalTiming.settledSum, median(altTiming.roundMedians),
        median(aStarTiming.roundMedians), median(bidirectionalTiming.roundMedians),
        median(timeRatios), roundList(timeRatios, 2).c_str(), wrong, 3 * options.pairs);
    // Shows each finished row at once, even when the output goes to a file or a pipe, where it
    // would otherwise wait in the buffer while the next graph runs.
    std::fflush(stdout);
}

void benchmarkPHAST(const std::string& name, const Graph::RoadGraph& graph, Graph::Metric metric,
                    const Options& options) {
    const Clock::time_point start = Clock::now();
    const Routing::ContractionHierarchy hierarchy =
        Routing::buildContractionHierarchy(graph, metric);
    const double contraction = secondsSince(start);

    // Offset by one from the seed of the ALT pairs, so the sources are a different sequence; both
    // metrics of a graph again get the same one.
    std::mt19937 random(graph.numNodes() + 1);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<std::uint32_t> sources;
    for (int s = 0; s < options.sources; ++s)
        sources.push_back(node(random));
    // The PHAST object is constant and the results of a run live in phastState, from which the
    // distances are read back. memory is declared before the workspace, so it is destroyed after
    // it.
    const Routing::PHAST phast(hierarchy);
    Routing::WorkspaceMemory memory;
    Routing::PHAST::Workspace phastState(graph, memory);
    Routing::OneToAllDijkstra dijkstra(graph, metric);
    std::vector<double> phastMedians, dijkstraMedians, ratios;
    std::uint32_t wrong = 0;
    for (int round = 0; round < options.rounds; ++round) {
        std::vector<double> phastMs, dijkstraMs;
        // Both algorithms run from one source before the next source starts, so here the
        // interleaving is per source and not only per round.
        for (const std::uint32_t source : sources) {
            Clock::time_point begin = Clock::now();
            dijkstra.run(source);
            dijkstraMs.push_back(secondsSince(begin) * 1e3);
            begin = Clock::now();
            phast.run(phastState, source);
            phastMs.push_back(secondsSince(begin) * 1e3);
            // Compares every node's distance for this source, outside both timed intervals. It has
            // to happen before the next source, whose runs replace the results. One round is
            // enough, which keeps the total at nodes times sources: 1000 nodes and 10 sources give
            // 10000 checks.
            if (round == 0) {
                for (std::uint32_t v = 0; v < graph.numNodes(); ++v)
                    wrong += phast.distance(phastState, v) != dijkstra.distance(v);
            }
        }
        phastMedians.push_back(median(phastMs));
        dijkstraMedians.push_back(median(dijkstraMs));
        // Both back() values were appended just above, so this is the ratio of the current round.
        ratios.push_back(phastMedians.back() / dijkstraMedians.back());
    }
    std::printf("| %s | %u | %s | %.1f | %.2f | %.2f | %.3f (%s) | %u of %zu |\n", name.c_str(),
                graph.numNodes(), Graph::metricName(metric), contraction, median(phastMedians),
                median(dijkstraMedians), median(ratios), roundList(ratios, 3).c_str(), wrong,
                static_cast<std::size_t>(graph.numNodes()) * sources.size());
    std::fflush(stdout);
}

// The order and the topology are computed once, without a metric, and serve both metrics below;
// only the customization and the queries are repeated for each. That is why this function loops
// over the metrics itself while the other two benchmarks are given one.
void benchmarkCCH(const std::string& name, const Graph::RoadGraph& graph, const Options& options) {
    Clock::time_point start = Clock::now();
    const std::vector<std::uint32_t> order = Routing::nestedDissectionOrder(graph);
    const double ordering = secondsSince(start);
    start = Clock::now();
    const Routing::CCHTopology topology = Routing::buildCCHTopology(graph, order);
    const double building = secondsSince(start);
    std::mt19937 random(graph.numNodes() + 2);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Ten times the pairs of the ALT table are timed, but only every tenth is checked, so the
    // plain Dijkstra runs stay as many as there.
    for (int q = 0; q < 10 * options.pairs; ++q)
        pairs.emplace_back(node(random), node(random));
    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        // One thread and all, in turns.
        std::vector<double> serial, parallel;
        // Each customization replaces the one before, and the new one is built before the old one
        // is released, so two exist for a moment. The last, made with all threads, serves the
        // queries below; at least one round is needed for it to exist.
        std::unique_ptr<Routing::CCHMetric> customized;
        for (int round = 0; round < options.rounds; ++round) {
            // A thread count of 0 asks for all threads. Alternating the two inside a round exposes
            // them to similar conditions.
            for (const unsigned threads : {1u, 0u}) {
                start = Clock::now();
                customized = std::make_unique<Routing::CCHMetric>(topology, graph, metric, threads);
                (threads == 1 ? serial : parallel).push_back(secondsSince(start));
            }
        }
        std::vector<Routing::Distance> expected;
        {
            Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, metric);
            // The same step of ten as in the check below: pair 30 is stored as expected[3].
            for (std::size_t i = 0; i < pairs.size(); i += 10) {
                dijkstra.run(pairs[i].first, pairs[i].second);
                expected.push_back(dijkstra.distance());
            }
        }
        Routing::LocalQuery<Routing::CCHQuery> query(graph, Routing::CCHQuery(graph, *customized));
        std::vector<double> roundMedians;
        std::uint32_t wrong = 0;
        double settled = 0;
        for (int round = 0; round < options.rounds; ++round) {
            std::vector<double> microseconds;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const Clock::time_point begin = Clock::now();
                query.run(pairs[i].first, pairs[i].second);
                microseconds.push_back(secondsSince(begin) * 1e6);
                // Settled nodes are summed over all pairs of the first round, answers compared for
                // the tenths only, hence the different divisors in the row.
                if (round == 0) {
                    settled += query.numSettled();
                    if (i % 10 == 0)
                        wrong += query.distance() != expected[i / 10];
                }
            }
            roundMedians.push_back(median(microseconds));
        }
        // An arc has two directions, so the share kept is out of twice the arcs: 150 kept
        // directions on 100 arcs print as 75.0 %. The order and topology times are repeated in
        // both metric rows although they were spent once.
        std::printf("| %s | %u | %s | %.2f | %.2f | %u | %.3f (%s) | %.3f (%s) | %.1f | %.0f | "
                    "%.1f %% | %u/%zu |\n",
                    name.c_str(), graph.numNodes(), Graph::metricName(metric), ordering, building,
                    topology.numArcs(), median(serial), roundList(serial, 3).c_str(),
                    median(parallel), roundList(parallel, 3).c_str(), median(roundMedians),
                    settled / pairs.size(),
                    100.0 * customized->numKeptDirections() / (2.0 * topology.numArcs()), wrong,
                    expected.size());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::uint32_t> sizes;
    std::vector<std::string> maps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // prefix is the length of the option's name with its equals sign: for "--pairs=50" it is
        // 8, which leaves "50". Text that is not a number makes stoul throw, which ends the
        // program.
        const auto value = [&](std::size_t prefix) { return std::stoul(argument.substr(prefix)); };
        // rfind from position 0 tests whether the argument starts with the option. What matches no
        // option is a map if it contains ".osm" and otherwise has to be a node count, so a
        // misspelt option ends in stoul's exception.
        if (argument.rfind("--pairs=", 0) == 0)
            options.pairs = static_cast<int>(value(8));
        else if (argument.rfind("--sources=", 0) == 0)
            options.sources = static_cast<int>(value(10));
        else if (argument.rfind("--rounds=", 0) == 0)
            options.rounds = static_cast<int>(value(9));
        else if (argument.rfind("--length-up-to=", 0) == 0)
            options.lengthUpTo = static_cast<std::uint32_t>(value(15));
        else if (argument.find(".osm") != std::string::npos)
            maps.push_back(argument);
        else
            sizes.push_back(static_cast<std::uint32_t>(std::stoul(argument)));
    }
    // The defaults apply only when neither a map nor a size is given; naming one map therefore
    // drops the generated networks too.
    if (sizes.empty() && maps.empty()) {
        maps = {"data/monaco.osm.pbf"};
        sizes = {100000, 1000000};
    }
    // All graphs are held in memory together, because each of the three tables goes through all of
    // them.
    std::vector<std::pair<std::string, Graph::RoadGraph>> graphs;
    for (const std::string& map : maps) {
        Import::LoadedRoadGraph loaded;
        std::string error;
        // A map that cannot be loaded ends the run before any table is printed.
        if (!Import::loadRoadGraph(map, {}, loaded, error)) {
            std::cerr << error << std::endl;
            return 1;
        }
        // Without a slash find_last_of gives npos, and adding one wraps to 0, so the whole name is
        // kept.
        graphs.emplace_back(map.substr(map.find_last_of('/') + 1), loaded.graph);
    }
    for (const std::uint32_t size : sizes) {
        Import::SyntheticRoadNetworkOptions network;
        network.nodes = size;
        graphs.emplace_back("generated", Graph::buildRoadGraph(Import::toArcList(
                                             Import::generateSyntheticRoadNetwork(network))));
    }
    const Graph::Metric metrics[] = {Graph::Metric::TravelTime, Graph::Metric::Length};

    std::printf("ALT: %d pairs, %d interleaved rounds; settled nodes (mean) of the first "
                "round, times the median of the rounds' medians\n\n",
                options.pairs, options.rounds);
    std::printf("| graph | nodes | metric | landmarks | selection s | ALT settled | A* settled | "
                "bidirectional settled | ALT ÷ bidirectional settled | ALT µs | A* µs | "
                "bidirectional µs | ALT ÷ A* time (rounds) | wrong |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, graph] : graphs)
        for (const Graph::Metric metric : metrics)
            benchmarkALT(name, graph, metric, options);

    std::printf("\nPHAST against Dijkstra one-to-all, whole graph: %d sources, %d interleaved "
                "rounds, the median of the rounds' medians\n\n",
                options.sources, options.rounds);
    std::printf("| graph | nodes | metric | contraction s | PHAST ms | Dijkstra ms | PHAST ÷ "
                "Dijkstra (rounds) | wrong distances |\n|---|---|---|---|---|---|---|---|\n");
    // The length metric is skipped only for generated graphs above the limit; maps get both
    // metrics at any size. With the default limit a generated graph of 1000000 nodes has a travel
    // time row alone.
    for (const auto& [name, graph] : graphs)
        for (const Graph::Metric metric : metrics)
            if (name != "generated" || metric == Graph::Metric::TravelTime ||
                graph.numNodes() <= options.lengthUpTo)
                benchmarkPHAST(name, graph, metric, options);

    std::printf("\nCustomizable contraction hierarchies: order (nested dissection, all cores), "
                "topology, customization per metric on one thread and on all (%u), %d rounds "
                "each; %d pairs' query median, the median of %d rounds\n\n",
                Parallel::defaultThreads(), options.rounds, 10 * options.pairs, options.rounds);
    std::printf("| graph | nodes | metric | order s | topology s | arcs | customization s, 1 "
                "thread (rounds) | customization s, all threads (rounds) | query µs | "
                "visited (mean) | directions kept | wrong |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, graph] : graphs)
        benchmarkCCH(name, graph, options);
    return 0;
}
