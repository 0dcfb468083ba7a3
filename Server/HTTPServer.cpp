#include "Server/HTTPServer.h"

#include "Server/FileSystem.h"
#include "Utilities/Assert.h"
#include "Utilities/String.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Orvane {

const std::string HTTPServer::IndexFilename = "index.html";
HTTPServer* HTTPServer::server = nullptr;

namespace {

void flushConsole() {
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

HTTPServer::HTTPServer(bool forkServlets) : forkServlets(forkServlets) {
    mimeTypes["txt"] = "text/plain";
    mimeTypes["html"] = "text/html";
    mimeTypes["png"] = "image/png";
    mimeTypes["jpg"] = "image/jpeg";
    mimeTypes["js"] = "application/x-javascript";
    mimeTypes["css"] = "text/css";
    server = this;
}

HTTPServer::~HTTPServer() {
    if (server == this)
        server = nullptr;
}

void HTTPServer::SetRootDirectory(std::string directory) {
    if (directory.empty())
        directory = ".";
    if (directory.back() == '/')
        directory.pop_back();
    rootDirectory = std::move(directory);
}

void HTTPServer::RegisterServlet(Servlet* servlet) {
    servlets.push_back(servlet);
}

bool HTTPServer::Start(int port, bool verbose) {
    const std::string portText = std::to_string(port);
    if (verbose) {
        std::cout << "Starting HTTP Server on port " << portText << ". Press any key to stop."
                  << std::endl;
    }
    const char* options[] = {"listening_ports", portText.c_str(), nullptr};
    std::string error;
    context = Mongoose::mg_start(&HTTPServer::Callback, nullptr, options, &error);
    if (context == nullptr) {
        std::cout << "\n\033[31mERROR: Could not start the HTTP server on port " << portText << ": "
                  << error << "\033[0m" << std::endl;
        return false;
    }
    return true;
}

void HTTPServer::Stop() {
    Mongoose::mg_stop(context);
    context = nullptr;
}

bool HTTPServer::KillChild() {
    std::lock_guard<std::mutex> lock(childMutex);
    if (childPid == -1)
        return false;
    kill(childPid, SIGKILL);
    return true;
}

int HTTPServer::ChildPid() {
    std::lock_guard<std::mutex> lock(childMutex);
    return childPid;
}

void* HTTPServer::Callback(Mongoose::mg_event event, Mongoose::mg_connection* connection,
                           const Mongoose::mg_request_info* info) {
    assert(server != nullptr);
    if (event == Mongoose::MG_NEW_REQUEST)
        server->Process(connection, info);
    // Non-null for every event: the library neither answers nor logs itself.
    static char handled[] = "";
    return handled;
}

void HTTPServer::Process(Mongoose::mg_connection* connection,
                         const Mongoose::mg_request_info* info) {
    std::ostringstream console;
    console << "\n\033[1;34m[" << static_cast<std::uint32_t>(info->remote_ip) << "] Requesting "
            << String::printable(info->uri) << "\033[0m\n";

    const std::string requestPath = info->uri[0] != '\0' ? info->uri + 1 : "";
    for (Servlet* servlet : servlets) {
        if (servlet->Handler() == requestPath) {
            std::cout << console.str() << std::flush;
            RunServlet(*servlet, connection, info);
            return;
        }
    }
    ServeFile(requestPath, connection, console);
}

void HTTPServer::RunServlet(Servlet& servlet, Mongoose::mg_connection* connection,
                            const Mongoose::mg_request_info* info) {
    if (!forkServlets) {
        servlet.Process(connection, info);
        return;
    }

    pid_t pid;
    {
        std::unique_lock<std::mutex> lock(childMutex);
        // Waiting requests queue in order of arrival, each with its own
        // wake-up: first come, first served, and an ending child wakes only
        // the request whose turn it is.
        std::condition_variable turn;
        waiting.push_back(&turn);
        turn.wait(lock, [this, &turn] { return childPid == -1 && waiting.front() == &turn; });
        waiting.pop_front();
        // Anything still buffered would otherwise be printed by both processes.
        flushConsole();
        pid = fork();
        if (pid < 0) {
            std::cout << "\n\033[31mERROR: "
                      << "Failure during fork()!"
                      << "\033[0m\n"
                      << std::flush;
            std::exit(1);
        }
        if (pid == 0) {
            servlet.Process(connection, info);
            flushConsole();
            // The parent's exit handlers and static objects belong to the
            // parent's threads; the child leaves without running them.
            _exit(0);
        }
        childPid = pid;
    }

    // Wait for the end without reaping, so that the pid stays valid for the
    // console's SIGKILL until it is cleared under the mutex.
    siginfo_t ended{};
    while (waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(childMutex);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    childPid = -1;
    if (!waiting.empty())
        waiting.front()->notify_one();
}

// The lines of one file request are written to the console at once, so that
// those of concurrent requests do not interleave and the workers do not
// queue for the console line by line.
void HTTPServer::ServeFile(const std::string& requestPath, Mongoose::mg_connection* connection,
                           std::ostringstream& console) {
    std::string candidate =
        rootDirectory + "/" + (requestPath.empty() ? IndexFilename : requestPath);
    console << "No servlet found, trying to serve " << String::printable(candidate)
            << " as a file...\n";

    bool found = FileSystem::isFile(candidate);
    if (!found) {
        candidate = "/" + requestPath;
        console << "File not found, trying to serve " << String::printable(candidate)
                << " as a file...\n";
        // The path read as an absolute one counts only inside the root, so
        // that no request reaches a file elsewhere in the file system.
        const std::string root = rootDirectory.empty() ? "/" : rootDirectory;
        found = FileSystem::isFile(candidate) && FileSystem::isInside(candidate, root);
    }

    const int file = found ? open(candidate.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // A file that vanished since it was found is answered like a missing one.
    if (file < 0) {
        console << "File not found!\n";
        std::cout << console.str() << std::flush;
        const std::string message = "The file " + candidate + " could not be found.";
        Mongoose::mg_printf(connection, "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\n\r\n%s", 404,
                            "Not Found", message.c_str());
        return;
    }

    const size_t dot = candidate.rfind('.');
    std::string extension = dot == std::string::npos ? "" : candidate.substr(dot + 1);
    if (mimeTypes.find(extension) == mimeTypes.end())
        extension = "txt";
    const std::string& contentType = mimeTypes.at(extension);
    console << "Serving with mime-type " << contentType << "...\n";
    std::cout << console.str() << std::flush;

    // The head goes out with the first block, and blocks are large: each
    // write is a system call, and a small file is sent with a single one.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
    thread_local std::vector<char> block(64 * 1024);
    std::copy(head.begin(), head.end(), block.begin());
    std::size_t used = head.size();
    for (;;) {
        const ssize_t got = read(file, block.data() + used, block.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0)
            used += static_cast<std::size_t>(got);
        if (used > 0)
            Mongoose::mg_write(connection, block.data(), used);
        used = 0;
        if (got <= 0)
            break;
    }
    close(file);
}

} // namespace Orvane
