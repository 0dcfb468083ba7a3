/*
 * Runs a program as a child process and talks to it over pipes and loopback TCP. Two reader
 * threads drain standard output and error into strings guarded by one mutex, and signal each
 * change, so the child cannot block on a full pipe and waiting calls wake at once. Process id,
 * input and exit state have no lock and belong to the thread that owns the object. The free
 * functions are the client side: pick a port, wait for the server, send a request and gather the
 * answer.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing {

ServerProcess::ServerProcess(const std::string& program,
                             const std::vector<std::string>& arguments) {
    // A key press to a program that has already ended must fail the test's
    // checks, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    processId = fork();
    if (processId < 0)
        throw std::runtime_error("fork");
    if (processId == 0) {
        // Its own process group, so that the program and any servlet child
        // it left behind are stopped together.
        setpgid(0, 0);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The originals go once they are duplicated. A copy of in[1] kept here would stop the
        // program from ever seeing the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; 127 is the shell's status for a command not found. _exit
        // skips the exit handlers and stream buffers copied from the test process.
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first.
    setpgid(processId, processId);
    close(in[0]);
    // The test must drop its write ends, or the readers would not see the end of the streams after
    // the child is gone.
    close(out[1]);
    close(err[1]);
    input = in[1];
    outputReader = std::thread([this, fd = out[0]] { collect(fd, output); });
    errorReader = std::thread([this, fd = err[0]] { collect(fd, errorOutput); });
}

// The order matters: the program is killed if still running and reaped, then the rest of its group
// is killed, and only then are the readers joined, as they finish only when the last holder of the
// write ends is gone.
ServerProcess::~ServerProcess() {
    if (waitForExit(0ms) == -1)
        kill(processId, SIGKILL);
    waitForExit(5s);
    // Servlet children that outlived the program still hold the pipes.
    kill(-processId, SIGKILL);
    closeInput();
    outputReader.join();
    errorReader.join();
}

// Reads without the lock and takes it only to append, so console() and errors() stay usable while
// a read blocks. The end of the stream or an error closes the descriptor and counts openStreams
// down, which waitForExit waits for.
void ServerProcess::collect(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex);
        into.append(buffer, static_cast<size_t>(n));
        changed.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex);
    --openStreams;
    changed.notify_all();
}

std::string ServerProcess::console() {
    std::lock_guard<std::mutex> lock(mutex);
    return output;
}

std::string ServerProcess::errors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errorOutput;
}

// Searches all output so far, so text printed before the call counts too.
bool ServerProcess::waitForConsole(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return output.find(text) != std::string::npos; });
}

void ServerProcess::press(char key) {
    if (input >= 0)
        (void)!write(input, &key, 1);
}

void ServerProcess::closeInput() {
    if (input >= 0)
        close(input);
    input = -1;
}

// Polls every 10 ms without blocking, and looks at least once even with a timeout of 0. A process
// can be reaped only once, so the status is kept for later calls. Death by a signal gives 128 plus
// its number, as in a shell: SIGKILL (9) gives 137.
int ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exited)
        return exitStatus;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t result = waitpid(processId, &status, WNOHANG);
        if (result == processId) {
            exited = true;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, 1s, [&] { return openStreams == 0; });
            return exitStatus;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket
// never listens, so closing it frees the number for the program about to start.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

int connectTo(int port, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Must come before connect, because TCP settles the window scale in the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

bool canConnect(int port) {
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// One deadline covers both steps: with 5 s, a start line after 3 s leaves 2 s for the port. The
// port is tried at least once after the line.
bool waitUntilListening(ServerProcess& server, int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (!server.waitForConsole("Press any key to stop.\n", timeout))
        return false;
    while (!canConnect(port)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Failures come back as text, so a comparison shows them: "<connect failed>" alone, or "<timeout>"
// after the bytes that did arrive. A receive error ends the answer just as a close does.
std::string sendRaw(int port, const std::string& request, std::chrono::milliseconds timeout) {
    const int fd = connectTo(port);
    if (fd < 0)
        return "<connect failed>";
    sendAll(fd, request);
    std::string response;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            response += "<timeout>";
            break;
        }
        pollfd waiting{fd, POLLIN, 0};
        // Nothing arrived or a signal interrupted the wait; the check above decides whether time
        // is left.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        response.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return response;
}

// "Connection: close" asks the server to hang up after its answer, which is what ends the loop in
// sendRaw before the timeout.
std::string get(int port, const std::string& target, std::chrono::milliseconds timeout) {
    return sendRaw(port,
                   "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                   timeout);
}

// Binary mode keeps the bytes unchanged for exact comparison; a file that cannot be opened reads
// as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace Testing
