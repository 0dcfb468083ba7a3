// A road network with a route algorithm of our own beside Dijkstra:
//   LazyDijkstraServer <map file> -d <document root> [-p <port>]
#include "LazyDijkstra.h"

#include "Algorithms/Routing/RoutePlugin.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/Dijkstra.h"
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    checkAsserts();
    if (argc < 2) {
        std::cout << "Usage: " << argv[0] << " <map file> -d <document root> [-p <port>]\n";
        return 2;
    }
    Import::LoadedRoadGraph loaded;
    std::string error;
    if (!Import::loadRoadGraph(argv[1], {}, loaded, error)) {
        std::cout << "ERROR: " << error << std::endl;
        return 1;
    }
    // The options after the map file, as the shipped programs read them.
    const Orvane::ServerSettings settings = Orvane::readSettings(argc - 1, argv + 1);
    const Graph::RoadGraph& graph = loaded.graph;
    Orvane::HTTPServer server(true);
    server.SetRootDirectory(settings.rootDirectory);
    CoordinateTree<Geometry::GeoMetirc> tree(graph.positions(), 10);

    // One line per algorithm: the plug-in of a query class.
    RoutePlugin<LazyDijkstra> lazy(graph, {"Lazy Dijkstra", Vorla::orange, Vorla::cyan});
    RoutePlugin<Routing::Dijkstra> dijkstra(graph, {"Dijkstra", Vorla::blue, Vorla::cyan});

    Orvane::StandardServlets<CoordinateTree<Geometry::GeoMetirc>> servlets(
        server, graph.positions(), tree,
        {{"lazyDijkstra", "Lazy Dijkstra", lazy}, {"dijkstra", "Dijkstra", dijkstra}});
    return Orvane::runServer(server, settings.port);
}
