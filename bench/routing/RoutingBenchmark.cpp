// Point-to-point queries on Monaco and on generated road-like networks: our Dijkstra
// against Boost.Graph's dijkstra_shortest_paths (stopped at the target by a
// visitor) on the same graph, queries and metric, and the nodes that
// Dijkstra, bidirectional Dijkstra and A* settle.
//
//   routing_benchmark [--sizes=1e5,1e6,1e7] [--queries=100,30,10]
//                     [--maps=data/monaco.osm.pbf] [--map-queries=1000] [--rounds=3]
//
// Every contender answers every query of a size in each round; the rounds
// take turns in a rotating order, and the table gives for each contender the
// median over the rounds of its mean time per query. Every answer is checked
// against our Dijkstra's distance.
#include "DataStructures/Graph/RoadGraph.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/Dijkstra.h"
#include "Routing/GreatCirclePotential.h"
#include "Routing/LocalQuery.h"

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Graph::Metric;
using Clock = std::chrono::steady_clock;

// Both metrics travel in one edge bundle, so a single Boost graph serves both and each search
// picks its member through a property map. The field order matters: toBoost fills the struct by
// position, and two swapped fields of the same type would still compile.
struct ArcWeights {
    std::uint32_t travelTimeInMs;
    std::uint32_t lengthInCm;
};
using BoostGraph =
    boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, ArcWeights,
                                       boost::no_property, std::uint32_t, std::uint32_t>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

// Boost's most compact graph, with 32-bit vertex and edge ids as ours.
BoostGraph toBoost(const Graph::RoadGraph& graph) {
    // The two vectors run in parallel: entry i of weights belongs to entry i of arcs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
    std::vector<ArcWeights> weights;
    arcs.reserve(graph.numArcs());
    weights.reserve(graph.numArcs());
    const auto& arrays = graph.arrays();
    // Visiting nodes in ascending order yields arcs sorted by their source. The edges_are_sorted
    // constructor relies on that order and does not sort for itself.
    for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
        for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
            arcs.emplace_back(node, graph.head(arc));
            weights.push_back({arrays.travelTimeInMs[arc], arrays.lengthInCm[arc]});
        }
    }
    // The node count is passed separately because a node without arcs would not show up in the arc
    // list, yet needs its vertex id.
    return BoostGraph(boost::edges_are_sorted, arcs.begin(), arcs.end(), weights.begin(),
                      graph.numNodes());
}

// Boost's searches end by an exception from the visitor; that is how its
// documentation stops one early.
struct TargetSettled {};

// Boost calls examine_vertex when a vertex leaves the queue, at which point its distance is final.
// Boost passes visitors by value, so the count goes through a pointer to the caller's variable,
// not into a member of a copy.
struct StopAtTarget : boost::default_dijkstra_visitor {
    StopAtTarget(BoostVertex target, std::uint64_t* settled) : target(target), settled(settled) {}
    void examine_vertex(BoostVertex vertex, const BoostGraph&) const {
        // Counting before the test includes the target itself: a query whose source is its target
        // settles one vertex.
        ++*settled;
        if (vertex == target)
            throw TargetSettled{};
    }
    BoostVertex target;
    std::uint64_t* settled;
};

// Refers to the graph without owning it, so the graph must outlive this object. The two vectors
// are allocated once and reused, but Boost resets the entries of all vertices at the start of each
// search, so even a short query costs time proportional to the graph's size.
class BoostDijkstra {
public:
    BoostDijkstra(const BoostGraph& graph, Metric metric)
        : graph(graph), metric(metric), distance(boost::num_vertices(graph)),
          parent(boost::num_vertices(graph)) {}

    // Adds to settled without resetting it, so a caller can total several queries. Both ids must
    // be below the number of vertices.
    std::uint32_t run(std::uint32_t source, std::uint32_t target, std::uint64_t& settled) {
        const auto index = boost::get(boost::vertex_index, graph);
        auto distances = boost::make_iterator_property_map(distance.begin(), index);
        auto parents = boost::make_iterator_property_map(parent.begin(), index);
        auto search = [&](auto weights) {
            try {
                // With distance_inf set to our own infinity, an unreachable target compares equal
                // to our Dijkstra's answer. In that case no exception comes: the search simply
                // runs until its queue is empty.
                boost::dijkstra_shortest_paths(graph, source,
                                               boost::weight_map(weights)
                                                   .distance_map(distances)
                                                   .predecessor_map(parents)
                                                   .distance_inf(Routing::infiniteDistance)
                                                   .visitor(StopAtTarget(target, &settled)));
            } catch (const TargetSettled&) {
            }
        };
        if (metric == Metric::TravelTime)
            search(boost::get(&ArcWeights::travelTimeInMs, graph));
        else
            search(boost::get(&ArcWeights::lengthInCm, graph));
        // Only settled vertices hold final distances after an early stop; others may still be
        // tentative. The target is either settled or unreached, so its entry can be returned.
        return distance[target];
    }

private:
    const BoostGraph& graph;
    const Metric metric;
    std::vector<std::uint32_t> distance;
    std::vector<BoostVertex> parent;
};

// One contender: answers query i, adding what it settles; returns the
// distance.
struct Contender {
    Contender(std::string name, std::function<std::uint32_t(std::size_t, std::uint64_t&)> answer)
        : name(std::move(name)), answer(std::move(answer)) {}

    std::string name;
    // Adds to the counter it is given. The callables made in measure refer to local query objects
    // there, so they must not be called once the row has left that loop; printTable reads only the
    // figures.
    std::function<std::uint32_t(std::size_t, std::uint64_t&)> answer;
    std::vector<double> msPerQuery; // one per round
    std::uint64_t settled = 0;      // over the first round
    std::size_t wrong = 0;
};

// Takes a copy, so sorting leaves the caller's values in round order. Needs at least one value,
// which main's check on the rounds provides.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For an even count the two middle values are averaged: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and
    // gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// An empty text gives no parts, so "--maps=" skips the maps and "--sizes=" the generated networks.
// An empty part between two commas is kept.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        parts.push_back(part);
    return parts;
}

std::string format(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
    std::string graph;
    std::string metric;
    std::size_t queries;
    // The order is fixed: printTable addresses Dijkstra, Boost.Graph, BiDi and A* as 0 to 3, so a
    // change in measure's list needs the same change there.
    std::vector<Contender> contenders;
};

void printTable(const std::vector<Row>& rows, int rounds) {
    std::cout
        << "\nMedian of " << rounds
        << " interleaved rounds of the mean time per query (ms); settled nodes per query.\n\n";
    std::cout << "| graph | metric | queries | Dijkstra ms | Boost.Graph ms | Boost÷Dijkstra | "
                 "BiDi ms | A* ms | settled: Dijkstra | Boost.Graph | BiDi | A* | wrong |\n";
    std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        auto time = [&](std::size_t i) { return median(row.contenders[i].msPerQuery); };
        auto settled = [&](std::size_t i) {
            // Integer division drops the fraction: 1250 settled over 100 queries prints as 12.
            return std::to_string(row.contenders[i].settled / row.queries);
        };
        std::size_t wrong = 0;
        for (const Contender& contender : row.contenders)
            wrong += contender.wrong;
        // The ratio is Boost's time over ours, so 30 ms against 12 ms prints 2.50 and values above
        // 1 mean that ours is faster.
        std::cout << "| " << row.graph << " | " << row.metric << " | " << row.queries << " | "
                  << format(time(0), 2) << " | " << format(time(1), 2) << " | "
                  << format(time(1) / time(0), 2) << " | " << format(time(2), 2) << " | "
                  << format(time(3), 2) << " | " << settled(0) << " | " << settled(1) << " | "
                  << settled(2) << " | " << settled(3) << " | " << wrong << " |\n";
    }
    std::cout << std::flush;
}

} // namespace

// Runs every contender on `numQueries` seeded random pairs of `graph` in
// both metrics, `rounds` times, and adds a row per metric.
void measure(const std::string& label, const Graph::RoadGraph& graph, std::size_t numQueries,
             int rounds, std::vector<Row>& rows) {
    auto start = Clock::now();
    const BoostGraph boostGraph = toBoost(graph);
    std::cout << "Boost.Graph copy in " << format(seconds(start), 1) << " s" << std::endl;

    // The fixed seed repeats the same pairs on each run with the same graph and standard library,
    // which keeps runs comparable.
    std::mt19937 random(42);
    // Both bounds are inclusive, hence the minus one. The graph needs at least one node, or the
    // upper bound would wrap around.
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
    for (std::size_t i = 0; i < numQueries; ++i)
        queries.emplace_back(node(random), node(random));

    for (const Metric metric : {Metric::TravelTime, Metric::Length}) {
        start = Clock::now();
        // The bound depends on the metric, so it is built anew for each one. Its cost is printed
        // on its own and stays out of the A* query times.
        const Routing::GreatCirclePotential bound(graph, metric);
        std::cout << "A* bound for " << Graph::metricName(metric) << " in "
                  << format(seconds(start), 1) << " s" << std::endl;
        Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, metric);
        BoostDijkstra boost(boostGraph, metric);
        Routing::LocalQuery<Routing::BidirectionalDijkstra> bidirectional(graph, metric);
        Routing::LocalQuery<Routing::AStar> aStar(graph, metric, bound);
        // Wraps any of our query types in the signature that Contender expects. The query is
        // captured by reference, so its working memory is reused from one call to the next.
        auto ours = [&](auto& query) {
            return [&](std::size_t i, std::uint64_t& settled) {
                query.run(queries[i].first, queries[i].second);
                settled += query.numSettled();
                return query.distance();
            };
        };
        std::vector<Contender> contenders{{"Dijkstra", ours(dijkstra)},
                                          {"Boost.Graph",
                                           [&](std::size_t i, std::uint64_t& settled) {
                                               return boost.run(queries[i].first, queries[i].second,
                                                                settled);
                                           }},
                                          {"BiDi", ours(bidirectional)},
                                          {"A*", ours(aStar)}};

        // An untimed pass of our Dijkstra sets the reference distances before any round starts;
        // its settled count is thrown away so that it does not enter the totals.
        std::vector<std::uint32_t> expected(queries.size());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            std::uint64_t ignored = 0;
            expected[i] = contenders[0].answer(i, ignored);
        }
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                // Round 0 runs contenders 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0, so no contender
                // keeps the same place in consecutive rounds. The vector itself is not reordered.
                Contender& contender = contenders[(turn + round) % contenders.size()];
                std::uint64_t settled = 0;
                std::size_t wrong = 0;
                const auto roundStart = Clock::now();
                // The comparison and the indirect call are inside the timed span, but they are the
                // same for each contender.
                for (std::size_t i = 0; i < queries.size(); ++i)
                    wrong += contender.answer(i, settled) != expected[i];
                contender.msPerQuery.push_back(seconds(roundStart) * 1000.0 /
                                               static_cast<double>(queries.size()));
                // Totals of a single round are kept because printTable divides them by the queries
                // of one round.
                if (round == 0) {
                    contender.settled = settled;
                    contender.wrong = wrong;
                }
            }
            std::cout << "  " << label << " " << Graph::metricName(metric) << " round " << round + 1
                      << "/" << rounds << ":";
            // Each contender has added exactly one time in this round, so back() is the current
            // one. Printing happens after the timed spans.
            for (const Contender& contender : contenders)
                std::cout << " " << contender.name << " " << format(contender.msPerQuery.back(), 2)
                          << " ms";
            std::cout << std::endl;
        }
        // Moving empties the local vector, so this must stay its last use in the iteration.
        rows.push_back({label, metric == Metric::TravelTime ? "time" : "length", queries.size(),
                        std::move(contenders)});
    }
}

int main(int argc, char** argv) {
    std::vector<std::string> sizes{"1e5", "1e6", "1e7"};
    std::vector<std::string> queryCounts{"100", "30", "10"};
    // The macro must expand to a string literal, since it is joined to the path at compile time.
    std::vector<std::string> maps{ORVANE_DATA_DIR "/monaco.osm.pbf"};
    std::size_t mapQueries = 1000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // rfind with position 0 tests for a prefix, and the number given to substr is that
        // prefix's length; the two must change together.
        if (argument.rfind("--sizes=", 0) == 0) {
            sizes = split(argument.substr(8));
        } else if (argument.rfind("--queries=", 0) == 0) {
            queryCounts = split(argument.substr(10));
        } else if (argument.rfind("--maps=", 0) == 0) {
            maps = split(argument.substr(7));
        } else if (argument.rfind("--map-queries=", 0) == 0) {
            mapQueries = std::stoul(argument.substr(14));
        } else if (argument.rfind("--rounds=", 0) == 0) {
            // Text that is not a number becomes 0 here and is then rejected by the check below.
            rounds = std::atoi(argument.c_str() + 9);
        } else {
            std::cerr << "Unknown argument " << argument << "; usage: routing_benchmark "
                      << "[--sizes=1e5,1e6,1e7] [--queries=100,30,10] [--maps=<file>,...] "
                         "[--map-queries=1000] [--rounds=3]\n";
            return 1;
        }
    }
    // Without a query count, the size() - 1 used for the generated networks would wrap around;
    // without a round, median would have no values.
    if (rounds < 1 || queryCounts.empty()) {
        std::cerr << "Need at least one round and one query count.\n";
        return 1;
    }

    std::vector<Row> rows;
    for (const std::string& map : maps) {
        const auto start = Clock::now();
        Import::LoadedRoadGraph loaded;
        std::string error;
        if (!Import::loadRoadGraph(map, {}, loaded, error)) {
            std::cerr << error << std::endl;
            return 1;
        }
        std::cout << "Loaded " << map << ": " << loaded.graph.numNodes() << " nodes, "
                  << loaded.graph.numArcs() << " arcs in " << format(seconds(start), 1) << " s"
                  << std::endl;
        // "data/monaco.osm.pbf" becomes "monaco.osm.pbf" and then "monaco". Without a slash, npos
        // + 1 wraps to 0 and the whole name is kept.
        std::string label = map.substr(map.find_last_of('/') + 1);
        label = label.substr(0, label.find('.'));
        measure(label, loaded.graph, mapQueries, rounds, rows);
    }
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const auto start = Clock::now();
        Import::SyntheticRoadNetworkOptions options;
        // Read as a floating-point number so that "1e5" means 100000; an integer parser would stop
        // at the "e" and return 1.
        options.nodes = static_cast<std::uint32_t>(std::stod(sizes[s]));
        options.seed = 1;
        const Graph::RoadGraph graph =
            Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(options)));
        std::cout << "Generated network of " << sizes[s] << " nodes: " << graph.numNodes()
                  << " nodes, " << graph.numArcs() << " arcs in " << format(seconds(start), 1)
                  << " s" << std::endl;
        // Sizes beyond the end of the list use the last count: with counts 100, 30, 10, a fourth
        // size also gets 10 queries.
        measure(sizes[s], graph, std::stoul(queryCounts[std::min(s, queryCounts.size() - 1)]),
                rounds, rows);
    }
    // Printed once at the end, so that progress lines do not break up the table.
    printTable(rows, rounds);
    return 0;
}
