// Roads closed on a customizable contraction hierarchy: the partial
// customization of a query with closures (CCHPartialCustomization, in the
// process and in a forked child, whose first writes copy pages), its
// restoring, against a full customization of the metric, in interleaved
// rounds on a generated road-like network; the query under the closures
// checked against the reference.
//
//   closures_benchmark [--rounds=N] [--roads=N] [nodes]   (default 3, 10, 1000000)
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHPartialCustomization.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"
#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"
#include "Routing/LocalQuery.h"
#include "Routing/ReferenceDijkstra.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, the unit of this file's tables; callers divide by 1000 for seconds and
// multiply by 1000 for microseconds.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts a copy, so the list printed beside the median keeps the order of measurement. No values
// give 0, and an even count gives the upper middle value: with 30 samples it is the one at index
// 15.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// format has to hold exactly one conversion for a double, since it goes to snprintf with a single
// value. Output beyond the buffer's 31 characters would be cut off.
std::string list(const std::vector<double>& values, const char* format) {
    std::string text;
    for (const double value : values) {
        char number[32];
        std::snprintf(number, sizeof(number), format, value);
        text += (text.empty() ? "" : " / ") + std::string(number);
    }
    return text;
}

// `roads` random roads closed: an arc and the arcs back along it.
std::string randomRoads(const Graph::RoadGraph& graph, int roads, std::mt19937& random) {
    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
    std::string text;
    // closed advances only when a road was found, so nodes without outgoing arcs cost another draw
    // and not a road. The graph therefore needs at least one arc when roads is positive. A road
    // may be drawn twice, and it counts each time.
    for (int closed = 0; closed < roads;) {
        const std::uint32_t tail = node(random);
        if (graph.firstOut(tail) == graph.endOut(tail))
            continue;
        // Picks one of the tail's outgoing arcs: with firstOut 40 and endOut 43 the remainder is 0
        // to 2 and the arc 40 to 42.
        const std::uint32_t arc =
            graph.firstOut(tail) + random() % (graph.endOut(tail) - graph.firstOut(tail));
        text += (text.empty() ? "" : ",") + std::to_string(arc);
        const std::uint32_t head = graph.head(arc);
        // Closing one arc would leave the opposite direction open, so each arc from the head back
        // to the tail is added, parallel ones included.
        for (std::uint32_t back = graph.firstOut(head); back < graph.endOut(head); ++back)
            if (graph.head(back) == tail)
                text += "," + std::to_string(back);
        ++closed;
    }
    return text;
}

// The partial customization's time in a child forked now.
double inForkedChild(const Routing::CCHMetric& metric, const Graph::RoadGraph& graph,
                     const Routing::ArcChanges& changes) {
    // The child works on its own copy of the metric, so the parent's stays as it was, and only the
    // time comes back through the pipe. A result of -1 means that no time was obtained.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1.0;
    const pid_t child = fork();
    if (child == 0) {
        // The inner braces destroy the partial customization before the clock is read, so this
        // time includes the restoring, which main measures separately for its own process.
        const Clock::time_point start = Clock::now();
        { const Routing::CCHPartialCustomization applied(metric, graph, changes); }
        const double ms = msSince(start);
        const ssize_t written = write(pipeEnds[1], &ms, sizeof(ms));
        // _exit leaves without flushing the stdio buffers inherited from the parent; a normal exit
        // could print pending table text a second time.
        _exit(written == sizeof(ms) ? 0 : 1);
    }
    // The parent has to give up its own write end, or the read below would wait forever if the
    // child ended without writing.
    close(pipeEnds[1]);
    double ms = -1.0;
    if (read(pipeEnds[0], &ms, sizeof(ms)) != sizeof(ms))
        ms = -1.0;
    close(pipeEnds[0]);
    // Waiting removes the finished child from the process table, so the repeated calls leave no
    // zombies; the exit status itself is not used.
    int status = 0;
    waitpid(child, &status, 0);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3, roads = 10;
    std::uint32_t nodes = 1000000;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rounds=", 0) == 0)
            rounds = std::stoi(argument.substr(9));
        else if (argument.rfind("--roads=", 0) == 0)
            roads = std::stoi(argument.substr(8));
        else
            nodes = static_cast<std::uint32_t>(std::stoul(argument));
    }
    Import::SyntheticRoadNetworkOptions network;
    network.nodes = nodes;
    const Graph::RoadGraph graph =
        Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
    // Covers the nested dissection order and the topology together, as the order is computed
    // inside the call.
    Clock::time_point start = Clock::now();
    const Routing::CCHTopology topology =
        Routing::buildCCHTopology(graph, Routing::nestedDissectionOrder(graph));
    std::printf("%u nodes, %u arcs; order and topology %.1f s; %u hierarchy arcs\n\n",
                graph.numNodes(), graph.numArcs(), msSince(start) / 1000.0, topology.numArcs());
    std::printf(
        "| nodes | metric | roads closed | partial customization ms (each set) | in a forked "
        "child ms (each) | restoring ms | hierarchy arcs recomputed / changed | full "
        "customization ms, all threads (rounds) | full ÷ partial | query with closures "
        "µs | exact |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        // A fixed seed per metric: a repeated run closes the same roads, while the two metrics get
        // different ones. The closures and the query's endpoints are drawn from this one
        // generator, so an additional draw anywhere shifts all later sets.
        std::mt19937 random(7 + static_cast<int>(metric));
        std::unique_ptr<Routing::CCHMetric> customized =
            std::make_unique<Routing::CCHMetric>(topology, graph, metric);
        std::vector<double> partial, forked, restoring, full, queries;
        double recomputed = 0, changedArcs = 0;
        int exact = 0, checked = 0;
        for (int round = 0; round < rounds; ++round) {
            // Ten closure sets per round for the partial figures, then one
            // full customization.
            for (int set = 0; set < 10; ++set) {
                // The roads are drawn and parsed before the clock starts, so the partial time
                // holds the customization alone.
                Routing::ArcChanges changes;
                std::string problem;
                Routing::ArcChanges::parse(randomRoads(graph, roads, random), graph, changes,
                                           problem);
                start = Clock::now();
                auto applied =
                    std::make_unique<Routing::CCHPartialCustomization>(*customized, graph, changes);
                partial.push_back(msSince(start));
                recomputed += applied->numRecomputed();
                changedArcs += applied->numChanged();
                // One query per round is checked, because its reference computes the distances
                // from the source to the whole graph. The query reads *customized, so it has to
                // run while applied is alive: after the reset the closures are no longer in the
                // metric.
                if (set == 0) {
                    std::uniform_int_distribution<std::uint32_t> node(0, graph.numNodes() - 1);
                    const std::uint32_t source = node(random), target = node(random);
                    Routing::LocalQuery<Routing::CCHQuery> local(graph, *customized);
                    start = Clock::now();
                    local.run(source, target, 0, changes);
                    queries.push_back(msSince(start) * 1000.0);
                    const std::uint64_t reference =
                        Routing::referenceDistances(graph, metric, source, changes)[target];
                    const Routing::Distance found = local.distance();
                    // The two searches mark an unreachable target with different values, so the
                    // markers are matched first and plain distances compared otherwise. Closures
                    // can cut a target off, which makes this a case to expect.
                    exact += reference == Routing::referenceUnreachable
                                 ? found == Routing::infiniteDistance
                                 : found == reference;
                    ++checked;
                }
                // Destroying the object is what undoes the closures, so timing the reset gives the
                // restoring time. Each set thus starts from the unchanged metric.
                start = Clock::now();
                applied.reset();
                restoring.push_back(msSince(start));
                // Three of the ten sets are repeated in a child, after the reset, so that the
                // child applies the closures to a restored metric. Three rounds give 9 forked
                // samples beside 30 partial ones.
                if (set < 3)
                    forked.push_back(inForkedChild(*customized, graph, changes));
            }
            // The full customization the partial one is measured against, once per round. Its
            // result replaces the metric, so the next round's closures are applied to a newly
            // built one.
            start = Clock::now();
            customized = std::make_unique<Routing::CCHMetric>(topology, graph, metric);
            full.push_back(msSince(start));
        }
        // The number of closure sets over all rounds, which turns the two arc sums into means per
        // set.
        const double samples = static_cast<double>(partial.size());
        // The speedup is the ratio of the two medians, not a median of ratios: 500 ms in full
        // against 20 ms in part prints 25. The last column has one check per round.
        std::printf(
            "| %u | %s | %d | %.2f (%s) | %.2f (%s) | %.2f | %.0f / %.0f | %.0f (%s) | %.0f "
            "| %.0f | %d/%d |\n",
            graph.numNodes(), Graph::metricName(metric), roads, median(partial),
            list(partial, "%.1f").c_str(), median(forked), list(forked, "%.1f").c_str(),
            median(restoring), recomputed / samples, changedArcs / samples, median(full),
            list(full, "%.0f").c_str(), median(full) / median(partial), median(queries), exact,
            checked);
        std::fflush(stdout);
    }
    return 0;
}
