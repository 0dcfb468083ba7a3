// A server whose one servlet is CPU-bound, for measuring runs side by side:
//
//   DijkstraServer -p PORT -d ROOT [--grid SIDE] [-j CHILDREN] [-q N] [-w N]
//
// /dijkstra?source=S&target=T runs Dijkstra over the whole generated grid
// (GridDijkstra.h; side 180 takes about 10 ms) in a forked child and answers
// {"Distance":D}. The serving limits start at the demonstration server's
// (one child at a time); -j lets more children run at once.
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Server/JSONErrorResponse.h"
#include "Server/QueryStringParser.h"
#include "Server/Response.h"
#include "Server/ServingLimits.h"
#include "Utilities/Assert.h"
#include "bench/http/BenchCommon.h"
#include "bench/http/GridDijkstra.h"

#include <iostream>
#include <string>

namespace {

class DijkstraServlet : public Orvane::Servlet {
public:
    explicit DijkstraServlet(const Bench::GridDijkstra& grid) : Servlet("dijkstra"), grid(grid) {}

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override {
        Orvane::QueryStringParser parser(info);
        const int source = parser.getValue<int>("source", 0);
        const int target = parser.getValue<int>("target", 0);
        if (source < 0 || target < 0 || source >= grid.nodeCount() || target >= grid.nodeCount()) {
            Orvane::JSONErrorResponse(400, "source and target must be nodes of the grid")
                .Write(connection);
            return;
        }
        Orvane::ResponseJSON("{\"Distance\":" + std::to_string(grid.distance(source, target)) + "}")
            .Write(connection);
    }

private:
    const Bench::GridDijkstra& grid;
};

} // namespace

int main(int argc, char** argv) {
    checkAsserts();
    const Bench::Options options(argc, argv, {"p", "d", "-grid", "j", "q", "w"});
    Orvane::ServingLimits limits;
    std::string error;
    if (!Orvane::readServingLimits(argc, argv, limits, error))
        Bench::Options::fail(error);
    const Bench::GridDijkstra grid(static_cast<int>(options.number("-grid", 180)));

    Orvane::HTTPServer server(true, limits);
    server.SetRootDirectory(options.text("d", "."));
    DijkstraServlet servlet(grid);
    server.RegisterServlet(&servlet);
    if (!server.Start(static_cast<int>(options.number("p", 8080)), true))
        return 1;
    std::cout << "READY grid=" << grid.nodeCount() << " children=" << limits.children
              << " workers=" << limits.workers << std::endl;
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
