#include "Server/Console.h"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace Orvane {

namespace {

// Blocks for one character; false at the end of input.
bool readKey() {
    char key;
    ssize_t result;
    while ((result = read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
    }
    return result == 1;
}

} // namespace

void runConsole(HTTPServer& server) {
    for (;;) {
        const bool gotKey = readKey();
        if (!server.KillChildren())
            return;
        // At the end of input every read returns at once; give the killed
        // child a moment to be reaped instead of spinning.
        if (!gotKey)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stopServer(HTTPServer& server) {
    std::cout << "Stopping HTTP Server... " << std::flush;
    server.Stop();
    std::cout << "OK." << std::endl;
}

int runServer(HTTPServer& server, int port) {
    if (!server.Start(port, true))
        return 1;
    runConsole(server);
    stopServer(server);
    return 0;
}

void sayWhole(const std::string& text) {
    std::cout << std::flush;
    const char* from = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, from, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        from += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace Orvane
