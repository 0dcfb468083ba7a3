#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace Routing {

// How far a build is, reported after each round of contractions.
struct ContractionProgress {
    Graph::Metric metric = Graph::Metric::TravelTime;
    std::uint32_t contracted = 0;
    std::uint32_t numNodes = 0;
    std::size_t shortcuts = 0;
    // Since the build started.
    double seconds = 0;
};

// Thrown out of buildContractionHierarchy when its progress callback asks
// it to stop.
struct ContractionStopped : std::runtime_error {
    ContractionStopped() : std::runtime_error("the contraction was stopped") {}
};

struct ContractionOptions {
    // Worker threads; 0: one per 8192 nodes, up to every core the machine
    // reports.
    unsigned threads = 0;
    // A witness search gives up after this many settled nodes and then adds
    // the shortcut: more searching only saves shortcuts, it never changes a
    // distance. In a dense core (the length metric on a grid) each shortcut
    // saved makes every later node cheaper: 1000 gave a fifth fewer
    // shortcuts than 200 at 2.5e5 nodes and half the CPU time (4000: no
    // fewer, and more time).
    std::uint32_t witnessSettledLimit = 1000;
    // The same for the trial contractions that rate a node: a rough count
    // serves the order as well and costs far less.
    std::uint32_t priorityWitnessSettledLimit = 20;
    // The trial searches also give up after looking at this many arcs per
    // node they may settle: in a dense core the settled limit alone lets
    // one read thousands of arcs.
    std::uint32_t arcsPerSettledNode = 16;
    // A node whose contraction changed the arcs of is rated again at once
    // if it keeps at most this many arcs, and otherwise once it would be
    // contracted: in a dense core, rating every neighbour of every
    // contracted node costs the cube of the degree.
    std::uint32_t eagerDegree = 32;
    // A node of at most this many arcs is contracted only when it beats
    // every node within two hops, not just its neighbours: closer to one
    // node at a time, which makes fewer shortcuts. Denser nodes (a core)
    // would then go nearly one per round.
    std::uint32_t twoHopDegree = 32;
    // Once the remaining nodes are few enough that the witness searches of
    // all threads can keep their state in plain arrays over them in this
    // many bytes, they do (before, in small hash tables): at 1e6 nodes from
    // the start, which halved the wall time of the travel-time build.
    std::size_t denseSearchBytes = 256u << 20;
    // The build stops once the remaining nodes are at most this share of
    // all and have at least coreDegree arcs out of each on average: they
    // are left as a core, uncontracted, that the query searches as
    // Dijkstra (see ContractionHierarchy). coreDegree 0: no core. On the
    // generated grids the travel time's remaining nodes keep 3 to 4 arcs
    // each to the end, so it never stops early; the length's have 22 at 5 %
    // of the nodes and 100 at 0.2 %, and contracting that last 5 % took more
    // than half of the build at 2.5e5 nodes, four fifths at 1e6. 24 stops
    // there about at once; the query then settles most of the core (the
    // trade-off is in docs/ContractionHierarchies.md).
    double coreShare = 0.05;
    std::uint32_t coreDegree = 24;
    // Called after every round (from the building thread); returning false
    // stops the build with ContractionStopped. Empty for silence.
    std::function<bool(const ContractionProgress&)> progress;
    // Called once the builder holds its own copy of the graph and reads it
    // no more: a caller that mapped it may let its pages go. Empty: nothing.
    std::function<void()> graphRead;
};

// Contracts the nodes of `graph` one independent set at a time: in each
// round every node whose priority is lower than that of all remaining nodes
// within two hops (one hop for a node of many arcs, see twoHopDegree) is
// contracted, in parallel, and the priorities of their neighbours are
// evaluated again, at once or when next chosen (see eagerDegree); the
// others keep theirs: nothing around them changed. No two nodes of a round
// are adjacent, and the witness searches of a round never pass through a
// node of that round, so each contraction keeps every distance among the
// nodes that remain. The hierarchy numbers its nodes by level, then in the
// graph's order (for locality), which is also a contraction order.
ContractionHierarchy buildContractionHierarchy(const Graph::RoadGraph& graph, Graph::Metric metric,
                                               const ContractionOptions& options = {});

// The threads that contracting a graph of `numNodes` nodes uses.
unsigned contractionThreads(const ContractionOptions& options, std::uint32_t numNodes);

} // namespace Routing
