// The demonstration server: eight data points, their coordinate tree, and
// the Hello World algorithm behind the standard servlets.
#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"

#include <vector>

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);

    Orvane::HTTPServer server(true);
    server.SetRootDirectory(settings.rootDirectory);

    std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    CoordinateTree<Geometry::GeoMetirc> tree(points, 10);
    // Every query runs in a forked child; data that no longer changes is
    // kept out of what fork() copies, so a query costs the same however
    // large the data set (a few points have no whole page to move).
    PageSharing::shareWithChildren(points);
    tree.shareWithChildren();

    HelloWorld helloWorld;
    Orvane::StandardServlets<CoordinateTree<Geometry::GeoMetirc>> servlets(
        server, points, tree, {{"halloWorldServlet", "Hello World!", helloWorld}});

    return Orvane::runServer(server, settings.port);
}
