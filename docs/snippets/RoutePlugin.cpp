// A query class as a catalogue algorithm, run as the server runs it but in
// one process.
#include "Algorithms/Routing/RoutePlugin.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/AStar.h"
#include "Routing/Dijkstra.h"
#include "Routing/LocalQuery.h"
#include "Utilities/Vorla.h"

#include <iostream>
#include <string>
#include <vector>

int main() {
    Import::SyntheticRoadNetworkOptions network;
    network.nodes = 5000;
    const Graph::RoadGraph graph =
        Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
    const std::uint32_t source = 0;
    const std::uint32_t target = graph.numNodes() - 1;

    // A query alone: const over the graph, its state in a workspace.
    Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, Graph::Metric::TravelTime);
    dijkstra.run(source, target);
    std::cout << "Dijkstra: " << dijkstra.distance() << " ms, " << dijkstra.numSettled()
              << " nodes settled\n";

    // The same shape as a plug-in: the shared parameters, a workspace per
    // slot, the route result.
    RoutePlugin<Routing::AStar> astar(graph, {"A*", Vorla::red, Vorla::orange});
    astar.prepareSlots(2); // the server: before it listens, for -j 2
    astar.useSlot(1);      // the query servlet: in the child, its slot
    astar.parameters.at("checkReference").setValue("true");
    const std::vector<Result> results = astar.run(source, target);
    std::string exact;
    for (const auto& [name, value] : results.front().parameters) {
        std::cout << name << ": " << value << "\n";
        if (name == "Exact")
            exact = value;
    }
    return exact == "true" ? 0 : 1;
}
