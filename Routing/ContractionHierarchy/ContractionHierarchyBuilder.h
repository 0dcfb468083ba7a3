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
    // distance.
    std::uint32_t witnessSettledLimit = 200;
    // The same for the trial contractions that rate a node: a rough count
    // serves the order as well and costs far less.
    std::uint32_t priorityWitnessSettledLimit = 20;
    // Called after every round (from the building thread); returning false
    // stops the build with ContractionStopped. Empty for silence.
    std::function<bool(const ContractionProgress&)> progress;
};

// Contracts the nodes of `graph` one independent set at a time: in each
// round every node whose priority is lower than that of all its remaining
// neighbours is contracted, in parallel, and the priorities of their
// neighbours are evaluated again (the others keep theirs: nothing around
// them changed). No two nodes of a round are adjacent, and the witness
// searches of a round never pass through a node of that round, so each
// contraction keeps every distance among the nodes that remain.
ContractionHierarchy buildContractionHierarchy(const Graph::RoadGraph& graph, Graph::Metric metric,
                                               const ContractionOptions& options = {});

// The threads that contracting a graph of `numNodes` nodes uses.
unsigned contractionThreads(const ContractionOptions& options, std::uint32_t numNodes);

} // namespace Routing
