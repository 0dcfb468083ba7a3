#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Testing {

using namespace std::chrono_literals;

// The real program in a child process: its standard input on a pipe that
// the test holds (one byte written is one key press) and everything it
// prints collected for the test to read.
class ServerProcess {
public:
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return processId; }

    // Everything printed so far on standard output / standard error.
    std::string console();
    std::string errors();
    // Waits until standard output contains `text`, at most `timeout`.
    bool waitForConsole(const std::string& text, std::chrono::milliseconds timeout = 5s);

    void press(char key = 'x');
    void closeInput();

    // The exit status, or -1 when the process has not ended within `timeout`.
    // Once it has ended, what it printed last has been collected too (unless
    // a child that outlived it still holds the pipes, for at most a second).
    int waitForExit(std::chrono::milliseconds timeout = 5s);

private:
    void collect(int fd, std::string& into);

    pid_t processId = -1;
    int input = -1;
    bool exited = false;
    // Standard output and error not yet read to their end.
    int openStreams = 2;
    int exitStatus = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    std::string errorOutput;
    std::thread outputReader;
    std::thread errorReader;
};

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// A connected TCP socket to 127.0.0.1:`port`, or -1. A `receiveBuffer` above
// 0 sets the socket's receive buffer before it connects, so that a server
// writing a large answer soon has to wait for the client.
int connectTo(int port, int receiveBuffer = 0);

// Sends every byte unless the connection fails; never raises SIGPIPE.
void sendAll(int fd, const std::string& bytes);

// True when something accepts connections on 127.0.0.1:`port`.
bool canConnect(int port);

// Waits until the program has printed its start line and accepts
// connections on `port` (at most `timeout` for the latter).
bool waitUntilListening(ServerProcess& server, int port, std::chrono::milliseconds timeout = 5s);

// Sends `request` as it is and returns every byte received until the server
// closes the connection (or `timeout` passes).
std::string sendRaw(int port, const std::string& request, std::chrono::milliseconds timeout = 10s);

// A GET of `target` with "Connection: close".
std::string get(int port, const std::string& target, std::chrono::milliseconds timeout = 10s);

std::string readFile(const std::string& path);

} // namespace Testing
