// Imports a map, keeps it as a graph file, maps the file and searches it:
//   RoadGraphSnippet <map file> <graph file to write>
#include "DataStructures/Graph/GraphFile.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/Dijkstra.h"
#include "Routing/LocalQuery.h"

#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::string error;
    // OpenStreetMap or DIMACS, by the name; the largest strongly connected
    // component, numbered along a Hilbert curve.
    Import::LoadedRoadGraph imported;
    if (!Import::loadRoadGraph(argv[1], {}, imported, error) ||
        !Graph::writeGraphFile(argv[2], imported.graph, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // Checks every section against its checksum, then the graph itself.
    const std::optional<Graph::GraphFile> file = Graph::GraphFile::open(argv[2], error);
    if (!file) {
        std::cerr << error << "\n";
        return 1;
    }
    const Graph::RoadGraph graph = file->graph(); // views into the mapping
    std::cout << graph.numNodes() << " nodes, " << graph.numArcs() << " arcs; sections:";
    for (const Graph::GraphFile::Section& section : file->sections())
        std::cout << " " << section.name;
    std::cout << "\n";

    // The arcs leaving a node are a range of the arc arrays.
    const std::uint32_t node = 0;
    for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc)
        std::cout << "arc " << arc << " to node " << graph.head(arc) << ": "
                  << graph.weights(Graph::Metric::TravelTime)[arc] << " ms\n";

    Routing::LocalQuery<Routing::Dijkstra> dijkstra(graph, Graph::Metric::TravelTime);
    dijkstra.run(0, graph.numNodes() - 1);
    std::cout << "node 0 to node " << graph.numNodes() - 1 << ": " << dijkstra.distance()
              << " ms over " << dijkstra.path().arcs.size() << " arcs\n";
    // One strongly connected component: every node reaches every other.
    return dijkstra.path().arcs.empty() ? 1 : 0;
}
