#pragma once

#include "Server/HTTPServer.h"

namespace Orvane {

// The operator's console: each character read from standard input kills the
// running servlet child; one read while no child runs ends the loop. The end
// of input counts as a character.
void runConsole(HTTPServer& server);

// "Stopping HTTP Server... ", stops the library, then "OK.".
void stopServer(HTTPServer& server);

} // namespace Orvane
