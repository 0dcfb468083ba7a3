#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Utilities/Assert.h"

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);

    Orvane::HTTPServer server(true);
    server.SetRootDirectory(settings.rootDirectory);

    if (!server.Start(settings.port, true)) return 1;
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
