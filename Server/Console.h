#pragma once

#include "Server/HTTPServer.h"

#include <string>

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

// Console lines from a thread beside the server's, in one write after what
// std::cout holds: a fork between two writes into the stream's buffer would
// have the child print the first part again.
void sayWhole(const std::string& text);

} // namespace Orvane
