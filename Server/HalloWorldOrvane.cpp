// The demonstration server: eight data points, their coordinate tree, the
// Hello World algorithm behind a query servlet, the catalogue, the bounding
// box and the JSON echo.
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/Point.h"
#include "Server/Algorithms/HelloWorld.h"
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Server/Servlets/AlgorithmsAndParameterInformationServlet.h"
#include "Server/Servlets/BoundingBoxServlet.h"
#include "Server/Servlets/JSONServlet.h"
#include "Server/Servlets/QueryServlet.h"
#include "Utilities/Assert.h"
#include "Utilities/PageSharing.h"

#include <vector>

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);

    Orvane::HTTPServer server(true);
    server.SetRootDirectory(settings.rootDirectory);

    std::vector<Geometry::Point> points;
    points.emplace_back(49.013747, 8.420266);
    points.emplace_back(49.01254, 8.415863);
    points.emplace_back(49.01186, 8.416898);
    points.emplace_back(49.013932, 8.404513);
    points.emplace_back(49.006878, 8.403641);
    points.emplace_back(49.009232, 8.403902);
    points.emplace_back(49.015442, 8.425663);
    points.emplace_back(49.009774, 8.412496);

    CoordinateTree<Geometry::GeoMetirc> tree(points, 10);
    // Every query runs in a forked child; data that no longer changes is
    // kept out of what fork() copies, so a query costs the same however
    // large the data set (a few points have no whole page to move).
    PageSharing::shareWithChildren(points);
    tree.shareWithChildren();

    BoundingBoxServlet boundingBoxServlet(points);
    server.RegisterServlet(&boundingBoxServlet);

    AlgorithmsAndParameterInformationServlet catalogue("algorithms_information");
    server.RegisterServlet(&catalogue);

    JSONServlet jsonServlet("jsonservlet");
    catalogue.registerAlgorithm(jsonServlet.Handler(), "JSON Texteingabe", jsonServlet.parameters);
    server.RegisterServlet(&jsonServlet);

    HelloWorld helloWorld;
    QueryServlet<CoordinateTree<Geometry::GeoMetirc>> helloWorldServlet("halloWorldServlet", points,
                                                                        tree, helloWorld);
    catalogue.registerAlgorithm(helloWorldServlet.Handler(), "Hello World!", helloWorld.parameters);
    server.RegisterServlet(&helloWorldServlet);

    if (!server.Start(settings.port, true))
        return 1;
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
