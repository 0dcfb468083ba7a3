// "Run time (ms)" of the same queries through a route-planning server and
// warm in this process, with the same plug-ins; scripts/bench-runtime.sh
// runs it.
//
//   RunTimeRatioBenchmark --graph FILE --port P [--pairs N] [--rounds R]
//                         [--warmup W] [--small-pages] KEY...
//
// FILE is the graph file the server on 127.0.0.1:P serves; for
// contractionHierarchies it holds both hierarchies (orvane-graph contract). KEY is dijkstra,
// astar or contractionHierarchies. The pairs are N seeded random nodes,
// asked for by their exact positions (no snapping), fastest routes, without
// the search space. Warm means each plug-in in this process has answered
// W passes over the pairs before any is timed (its workspace's pages are
// there, the graph is in the cache), and the server has been asked for
// every pair once. The graph file's mapping is put in huge pages as the
// server does, unless --small-pages (for an earlier server, which did not,
// on a copy of its own). A round times, for each KEY, one pass in this process
// and one through the server, in an order that turns each round. Prints a
// line per KEY: the median over rounds of each round's median run time, in
// process and through the server, and their ratio; then, for the first 50
// pairs, each run in a child forked from this process on a slot prepared
// as the server prepares it: the median run time there and the medians of
// the page faults in the run (the answer that "Run time (ms)" times) and in
// the whole query (the answer and its result).
#include "Algorithms/Routing/RoutePlugin.h"
#include "Algorithms/Routing/RouteResult.h"
#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"
#include "LoopbackGet.h"
#include "Routing/AStar.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/Dijkstra.h"
#include "Utilities/Vorla.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "RunTimeRatioBenchmark: " << message << std::endl;
    std::exit(1);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string get(int port, const std::string& target) {
    return LoopbackGet::exchange(port, target, fail, 120);
}

// "Run time (ms)" of a result's parameters.
double runTimeOf(const std::vector<std::pair<std::string, std::string>>& parameters,
                 const std::string& what) {
    for (const auto& [name, value] : parameters)
        if (name == "Run time (ms)")
            return std::atof(value.c_str());
    fail("no run time in " + what);
}

std::string coordinate(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", degrees);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::string graphPath;
    int port = 0, pairs = 200, rounds = 5, warmup = 2;
    bool hugePages = true;
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--small-pages") {
            hugePages = false;
        } else if (word.rfind("--", 0) == 0 && i + 1 < argc) {
            const std::string value = argv[++i];
            if (word == "--graph")
                graphPath = value;
            else if (word == "--port")
                port = std::atoi(value.c_str());
            else if (word == "--pairs")
                pairs = std::atoi(value.c_str());
            else if (word == "--rounds")
                rounds = std::atoi(value.c_str());
            else if (word == "--warmup")
                warmup = std::atoi(value.c_str());
            else
                fail("unknown option " + word);
        } else {
            keys.push_back(word);
        }
    }
    if (graphPath.empty() || port <= 0 || keys.empty() || pairs < 1 || rounds < 1)
        fail("usage: RunTimeRatioBenchmark --graph FILE --port P [--pairs N] [--rounds R] "
             "[--warmup W] [--small-pages] KEY...");

    Import::LoadedRoadGraph loaded;
    std::string error;
    if (!Import::loadRoadGraph(graphPath, {}, loaded, error))
        fail(error);
    const Graph::RoadGraph& graph = loaded.graph;
    // As the server does behind its listening socket; an earlier server
    // did not, and is measured on a copy of its own left as it is.
    if (loaded.file && hugePages)
        loaded.file->mapInHugePages();
    const bool hierarchies =
        std::find(keys.begin(), keys.end(), "contractionHierarchies") != keys.end();
    std::vector<Routing::ContractionHierarchy> hierarchy(2);
    for (std::size_t m = 0; hierarchies && m < 2; ++m) {
        const Graph::Metric metric = m == 0 ? Graph::Metric::TravelTime : Graph::Metric::Length;
        if (!loaded.file ||
            Routing::loadContractionHierarchy(*loaded.file, graph, metric, hierarchy[m], error) !=
                Routing::HierarchyLoad::Loaded)
            fail(graphPath + " holds no hierarchy for " + Graph::metricName(metric));
    }

    using Routing::ContractionHierarchyQuery;
    std::map<std::string, std::unique_ptr<RouteAlgorithm>> plugins;
    plugins["dijkstra"] = std::make_unique<RoutePlugin<Routing::Dijkstra>>(
        graph, RouteResult::Style{"Dijkstra", Vorla::blue, Vorla::cyan});
    plugins["astar"] = std::make_unique<RoutePlugin<Routing::AStar>>(
        graph, RouteResult::Style{"A*", Vorla::red, Vorla::orange});
    if (hierarchies)
        plugins["contractionHierarchies"] =
            std::make_unique<RoutePlugin<ContractionHierarchyQuery>>(
                graph, RouteResult::Style{"Contraction hierarchies", Vorla::green, Vorla::violet},
                ContractionHierarchyQuery(graph, hierarchy[0]),
                ContractionHierarchyQuery(graph, hierarchy[1]));
    for (const std::string& key : keys) {
        if (plugins.count(key) == 0)
            fail("no algorithm " + key);
        plugins.at(key)->parameters.at("searchSpace").setValue("false");
    }

    std::mt19937 random(42);
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
    for (int i = 0; i < pairs; ++i)
        queries.emplace_back(node(random), node(random));
    const auto target = [&](const std::string& key, std::size_t i) {
        const Geometry::Point& s = graph.position(queries[i].first);
        const Geometry::Point& t = graph.position(queries[i].second);
        return "/" + key + "?SourceLat=" + coordinate(s.latitude) +
               "&SourceLon=" + coordinate(s.longitude) + "&TargetLat=" + coordinate(t.latitude) +
               "&TargetLon=" + coordinate(t.longitude) + "&searchSpace=false";
    };
    const auto inProcess = [&](const std::string& key, std::size_t i) {
        return runTimeOf(
            plugins.at(key)->run(queries[i].first, queries[i].second).front().parameters,
            key + " in process");
    };
    const auto throughServer = [&](const std::string& key, std::size_t i) {
        const std::string answer = get(port, target(key, i));
        const std::size_t body = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos)
            fail("server: " + answer.substr(0, 300));
        const auto parameters =
            nlohmann::json::parse(answer.substr(body + 4))["ResultSet"][0]["Parameter"];
        std::vector<std::pair<std::string, std::string>> list;
        for (const auto& [name, value] : parameters.items())
            list.emplace_back(name, value.get<std::string>());
        return runTimeOf(list, key + " through the server");
    };

    for (const std::string& key : keys) {
        for (int pass = 0; pass < warmup; ++pass)
            for (std::size_t i = 0; i < queries.size(); ++i)
                inProcess(key, i);
        for (std::size_t i = 0; i < queries.size(); ++i)
            throughServer(key, i);
    }
    std::map<std::string, std::vector<double>> local, served;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& key = keys[(k + round) % keys.size()];
            for (int side = 0; side < 2; ++side) {
                const bool server = (side + round) % 2 == 1;
                std::vector<double> times;
                for (std::size_t i = 0; i < queries.size(); ++i)
                    times.push_back(server ? throughServer(key, i) : inProcess(key, i));
                (server ? served : local)[key].push_back(median(times));
            }
        }
        std::cerr << "round " << round + 1 << "/" << rounds << " done" << std::endl;
    }
    for (const std::string& key : keys) {
        RouteAlgorithm& plugin = *plugins.at(key);
        plugin.prepareSlots(1);
        std::vector<double> childTimes, childRunFaults, childFaults;
        for (std::size_t i = 0; i < std::min<std::size_t>(queries.size(), 50); ++i) {
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0)
                fail("pipe");
            const pid_t child = fork();
            if (child == 0) {
                // As the query servlet runs it: the request read, the
                // answer (what "Run time (ms)" times), then the result.
                plugin.useSlot(0);
                const RouteResult::Request request = plugin.request();
                rusage before{}, answered{}, after{};
                getrusage(RUSAGE_SELF, &before);
                const RouteResult::Answer answer =
                    plugin.answer(queries[i].first, queries[i].second, request);
                getrusage(RUSAGE_SELF, &answered);
                const Result result = RouteResult::build(graph, plugin.style(), request, answer);
                getrusage(RUSAGE_SELF, &after);
                const double figures[3] = {
                    answer.runTimeInMs, static_cast<double>(answered.ru_minflt - before.ru_minflt),
                    static_cast<double>(after.ru_minflt - before.ru_minflt)};
                if (result.parameters.empty() ||
                    write(pipeEnds[1], figures, sizeof figures) != sizeof figures)
                    _exit(1);
                _exit(0);
            }
            close(pipeEnds[1]);
            double figures[3] = {0, 0, 0};
            if (read(pipeEnds[0], figures, sizeof figures) != sizeof figures)
                fail("no figures from the child");
            close(pipeEnds[0]);
            waitpid(child, nullptr, 0);
            childTimes.push_back(figures[0]);
            childRunFaults.push_back(figures[1]);
            childFaults.push_back(figures[2]);
        }
        const double inside = median(local[key]), through = median(served[key]);
        std::printf("%s nodes=%u in_process_ms=%.4f server_ms=%.4f ratio=%.2f child_ms=%.4f "
                    "child_run_faults=%.0f child_faults=%.0f\n",
                    key.c_str(), graph.numNodes(), inside, through,
                    inside > 0 ? through / inside : 0.0, median(childTimes), median(childRunFaults),
                    median(childFaults));
    }
    return 0;
}
