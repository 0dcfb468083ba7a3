#pragma once

#include "Algorithms/Algorithm.h"
#include "Algorithms/Routing/PendingHierarchy.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"
#include "Routing/ContractionHierarchy/PHAST.h"
#include "Routing/Dijkstra.h"
#include "Routing/SlotWorkspaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The nodes reachable from the source within a budget, as a plug-in: by
// PHAST over the contraction hierarchy of the metric (parameter `phast`) or
// by Dijkstra, which reach the same nodes at the same distances and so give
// the same answer but for the run time and the search's own counts. The
// target is not needed; a query with one is answered from its source. While
// the hierarchy of the metric is being built, PHAST is unavailable (the
// query is answered 503, as the hierarchy's own plug-in is) and Dijkstra is
// not.
//
// Parameters: `travelTime`, `budget` (minutes for travel time, kilometres
// for length), `bands` (1 to 20), `phast` and `closures` (as the route
// plug-ins take them, see Routing::ArcChanges: honoured by Dijkstra, refused
// by PHAST with QueryRefused, 422; a value that does not read, 400). The result "Isochrone" holds
// the reached nodes in bands of equal width, each band a node group with its
// own caption ("2 to 4 min") and colour, in band order and by node id within
// a band, at most `maxShownNodes` of them sampled evenly; its parameters
// are "Reached nodes", one count per band ("Band 1 (0 to 2 min)"),
// "Shown nodes", the search's counts and "Run time (ms)".
//
// As the route plug-ins do, it keeps a workspace per slot of runs side by
// side for each search, made before the server forks (prepareSlots): a run
// allocates nothing the size of the graph but its answer.
class IsochroneAlgorithm : public Algorithm {
public:
    // Both hierarchies are of `graph` and outlive the plug-in.
    IsochroneAlgorithm(const Graph::RoadGraph& graph,
                       const Routing::ContractionHierarchy& travelTime,
                       const Routing::ContractionHierarchy& length);
    // Hierarchies that may still be on their way.
    IsochroneAlgorithm(const Graph::RoadGraph& graph, const PendingHierarchy& travelTime,
                       const PendingHierarchy& length);

    std::vector<Result> run(NodeId source, NodeId target) override;
    std::vector<Result> runSourceOnly(NodeId source) override;

    void prepareSlots(int count) override;
    void reserveSlots(int count) override;
    void populateSlot(int slot) override;
    void useSlot(int slot) override;

    // The cap on the nodes shown (default 100,000).
    void setMaxShownNodes(std::uint32_t maxShown) { maxShownNodes = maxShown; }

    static constexpr int maxBands = 20;

private:
    void declareParameters();

    const Graph::RoadGraph& graph;
    // Held for the constructor with ready hierarchies.
    std::unique_ptr<PendingHierarchy> ownTravelTime;
    std::unique_ptr<PendingHierarchy> ownLength;
    const PendingHierarchy& travelTime;
    const PendingHierarchy& length;
    // By metric: travel time, then length.
    const Routing::Dijkstra dijkstra[2];
    Routing::SlotWorkspaces<Routing::Dijkstra::Workspace> dijkstraWorkspaces;
    Routing::SlotWorkspaces<Routing::PHAST::Workspace> phastWorkspaces;
    int slotInUse = -1;
    std::uint32_t maxShownNodes = 100000;
};
