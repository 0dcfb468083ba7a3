// Builds a contraction hierarchy, stores it in the graph file, reads it back
// and queries it against Dijkstra:
//   ContractionHierarchySnippet <graph file to write>
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/Dijkstra.h"
#include "Routing/LocalQuery.h"

#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string path = argv[1];
    const Graph::Metric metric = Graph::Metric::TravelTime;
    Import::SyntheticRoadNetworkOptions network;
    network.nodes = 5000;
    const Graph::RoadGraph generated =
        Graph::buildRoadGraph(Import::toArcList(Import::generateSyntheticRoadNetwork(network)));
    std::string error;
    if (!Graph::writeGraphFile(path, generated, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file) {
        std::cerr << error << "\n";
        return 1;
    }
    const Graph::RoadGraph graph = file->graph();

    // Built on all cores; stored as the sections ch.time.* of the file.
    const Routing::ContractionHierarchy built = Routing::buildContractionHierarchy(graph, metric);
    if (!Routing::storeContractionHierarchy(path, built, error)) {
        std::cerr << error << "\n";
        return 1;
    }

    // A later start maps it: checked against the graph's fingerprint and
    // for a sound hierarchy before any query may use it.
    file = Graph::GraphFile::open(path, error);
    Routing::ContractionHierarchy stored;
    if (!file || Routing::loadContractionHierarchy(*file, graph, metric, stored, error) !=
                     Routing::HierarchyLoad::Loaded) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << built.numArcs() - graph.numArcs() << " shortcuts\n";

    Routing::LocalQuery<Routing::ContractionHierarchyQuery> hierarchy(graph, stored);
    Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, metric);
    for (std::uint32_t target = 1; target < graph.numNodes(); target += 997) {
        hierarchy.run(0, target);
        dijkstra.run(0, target);
        std::cout << "0 to " << target << ": " << hierarchy.distance() << " ms, "
                  << hierarchy.numSettled() << " nodes settled (Dijkstra: " << dijkstra.numSettled()
                  << ")\n";
        if (hierarchy.distance() != dijkstra.distance())
            return 1;
    }
    return 0;
}
