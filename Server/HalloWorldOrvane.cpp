#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Utilities/Assert.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    checkAsserts();
    CommandLineParser options(argc, argv);
    if (options.find("h") != options.end()) usage(argv[0]);
    const int port = options.find("p") != options.end()
                         ? static_cast<int>(std::strtol(options["p"].c_str(), nullptr, 10))
                         : 8080;
    const std::string rootDirectory = options.find("d") != options.end() ? options["d"] : "";
    if (rootDirectory.empty()) usage(argv[0]);

    Orvane::HTTPServer server(true);
    server.SetRootDirectory(rootDirectory);

    if (!server.Start(port, true)) return 1;
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
