#pragma once

#include "Server/HTTPServer.h"

namespace Orvane {

// The operator's console: each character read from standard input kills the
// servlet children whose runs are in progress; one read while no run is in
// progress ends the loop. The end of input counts as a character.
void runConsole(HTTPServer& server);

// "Stopping HTTP Server... ", stops the library, then "OK.".
void stopServer(HTTPServer& server);

// A program's life after its assembly: starts `server` on `port`, runs the
// console, stops. Returns the exit status: 1 when the server cannot start.
int runServer(HTTPServer& server, int port);

} // namespace Orvane
