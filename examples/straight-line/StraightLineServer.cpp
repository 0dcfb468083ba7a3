// The demonstration points with one algorithm of our own:
//   StraightLineServer -d <document root> [-p <port>]
#include "StraightLine.h"

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"

// Reads the server settings, registers one algorithm over a point set and its search tree, then
// serves until runServer returns the exit status.
int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);
    Orvane::HTTPServer server(true);
    server.SetRootDirectory(settings.rootDirectory);

    const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    // At most 10 points a leaf; the tree answers with indices into points, so both must keep the
    // same order.
    CoordinateTree<Geometry::GeoMetirc> tree(points, 10);
    StraightLine straightLine;
    // Declared last and so destroyed first: server, points, tree and straightLine all outlive it.
    Orvane::StandardServlets<CoordinateTree<Geometry::GeoMetirc>> servlets(
        server, points, tree, {{"straightLine", "Straight line", straightLine}});

    return Orvane::runServer(server, settings.port);
}
