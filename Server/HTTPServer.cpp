#include "Server/HTTPServer.h"

#include "Server/FileSystem.h"
#include "Server/JSONErrorResponse.h"
#include "Utilities/Assert.h"
#include "Utilities/String.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Orvane {

const std::string HTTPServer::IndexFilename = "index.html";
HTTPServer* HTTPServer::server = nullptr;
int HTTPServer::runSlot = -1;

namespace {

// A closed standard output or a client that has gone must show as a failed
// write, not end the program; the first line is written before main() would
// reach any call, so this holds from the start of every program that links
// the server.
const bool brokenPipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Every servlet run is a fork, and fork copies the page tables of every
// malloc arena and glibc's fork handlers lock and unlock each one (a write,
// hence a copied page, per arena). One arena per thread would mean over a
// hundred with the route-planning server's workers: a few, set before any
// thread starts, keep fork cheap and still let threaded builds allocate side
// by side (Hello World through the route-planning server on Monaco: 6.5 ms
// of CPU per request with the default, 4.5-4.8 ms with 1 to 4 arenas).
const bool arenasCapped = mallopt(M_ARENA_MAX, 4) == 1;
// glibc raises its mmap and trim thresholds as a program frees large blocks,
// up to 32 and 64 MiB, so that what the start's builds freed stays written in
// the arenas (a thread arena's top is never trimmed below that), and the run
// host, forked from that state, has every fork copy its page tables and every
// child unmap it again. Fixed at 1 MiB, blocks from there on are mapped of
// their own and the arenas' tops given back once they are freed (Monaco: 13
// MB of the run host's anonymous memory became 4.8 MB, and Hello World's CPU
// in the host and its children fell by a fifth); smaller temporaries are
// reused in the arenas as before.
constexpr int fixedMallocThreshold = 1 << 20;
const bool thresholdsFixed = mallopt(M_MMAP_THRESHOLD, fixedMallocThreshold) == 1 &&
                             mallopt(M_TRIM_THRESHOLD, fixedMallocThreshold) == 1;

void flushConsole() {
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

HTTPServer::HTTPServer(bool forkServlets, ServingLimits limits)
    : forkServlets(forkServlets), limits(std::move(limits)) {
    mimeTypes["txt"] = "text/plain";
    mimeTypes["html"] = "text/html";
    mimeTypes["png"] = "image/png";
    mimeTypes["jpg"] = "image/jpeg";
    mimeTypes["js"] = "application/x-javascript";
    mimeTypes["css"] = "text/css";
    server = this;
    if (forkServlets) {
        answeredSlots = static_cast<std::size_t>(std::max(1, this->limits.children));
        void* shared = mmap(nullptr, answeredSlots * sizeof(std::atomic<int>),
                            PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            answeredSlots = 0;
        } else {
            answeredPids = static_cast<std::atomic<int>*>(shared);
            for (std::size_t slot = 0; slot < answeredSlots; ++slot)
                new (&answeredPids[slot]) std::atomic<int>(0);
        }
    }
}

HTTPServer::~HTTPServer() {
    if (runHost)
        runHost->Stop();
    if (server == this)
        server = nullptr;
    if (answeredPids != nullptr)
        munmap(answeredPids, answeredSlots * sizeof(std::atomic<int>));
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

void HTTPServer::UseRunHost(std::function<void()> begin, std::function<void()> end) {
    hostAsked = true;
    hostBegin = begin ? std::move(begin) : [] {};
    hostEnd = end ? std::move(end) : [] {};
}

bool HTTPServer::Start(int port, bool verbose) {
    assert(brokenPipesIgnored);
    static_cast<void>(arenasCapped);
    static_cast<void>(thresholdsFixed);
    const std::string portText = std::to_string(port);
    if (verbose) {
        std::cout << "Starting HTTP Server on port " << portText << ". Press any key to stop."
                  << std::endl;
    }
    std::string listening = portText;
    if (!limits.listeningAddress.empty()) {
        const bool ipv6 = limits.listeningAddress.find(':') != std::string::npos;
        listening =
            (ipv6 ? "[" + limits.listeningAddress + "]" : limits.listeningAddress) + ":" + portText;
    }
    const std::string workers = std::to_string(limits.workers);
    const std::string timeout = std::to_string(limits.requestTimeoutMs);
    const std::string bodyTimeout = std::to_string(limits.bodyTimeoutMs);
    const char* options[] = {"listening_ports", listening.c_str(),    "num_threads",
                             workers.c_str(),   "request_timeout_ms", timeout.c_str(),
                             "body_timeout_ms", bodyTimeout.c_str(),  nullptr};
    // The host is forked while this process has no thread of the library.
    bool workHere = false;
    if (forkServlets && hostAsked && !runHost) {
        runHost = std::make_unique<RunHost>();
        const auto run = [this](const RunHost::Request& request, int socket) {
            RunHosted(request, socket);
        };
        if (!runHost->Start(run, hostBegin, hostEnd)) {
            std::cout << "Could not fork the run host (" << std::strerror(errno)
                      << "); the server forks its runs itself." << std::endl;
            runHost.reset();
            workHere = true;
        }
    }
    std::string error;
    context = Mongoose::mg_start(&HTTPServer::Callback, nullptr, options, &error);
    if (context == nullptr) {
        std::cout << "\n\033[31mERROR: Could not start the HTTP server on port " << portText << ": "
                  << error << "\033[0m" << std::endl;
        if (runHost)
            runHost->Stop();
        runHost.reset();
        return false;
    }
    if (workHere) {
        hostWorkHere = true;
        hostBegin();
    }
    return true;
}

void HTTPServer::Stop() {
    Mongoose::mg_stop(context);
    context = nullptr;
    if (runHost)
        runHost->Stop();
    if (hostWorkHere)
        hostEnd();
    hostWorkHere = false;
}

bool HTTPServer::Answered(int pid, int slot) const {
    return slot >= 0 && static_cast<std::size_t>(slot) < answeredSlots &&
           answeredPids[slot].load() == pid;
}

bool HTTPServer::KillChildren() {
    // A child that has ended and waits for its worker to reap it is no run
    // to stop, and neither is one that has written its whole answer and is
    // leaving: the key is the operator's to stop the server with. Such a
    // child gets a moment to end; one that does not (stopped, or stuck
    // after its answer) is killed like a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    std::unique_lock<std::mutex> lock(childMutex);
    for (;;) {
        std::vector<int> running;
        bool unanswered = false;
        for (const int pid : children) {
            const auto hosted = hostedPidfds.find(pid);
            if (hosted != hostedPidfds.end()) {
                pollfd end{hosted->second, POLLIN, 0};
                if (poll(&end, 1, 0) > 0)
                    continue;
            } else {
                siginfo_t end{};
                if (waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    end.si_pid == pid)
                    continue;
            }
            const int slot = static_cast<int>(std::find(slotPids.begin(), slotPids.end(), pid) -
                                              slotPids.begin());
            if (!Answered(pid, slot))
                unanswered = true;
            running.push_back(pid);
        }
        if (running.empty())
            return false;
        if (unanswered || std::chrono::steady_clock::now() >= deadline) {
            for (const int pid : running) {
                // A run host's child is not ours: its pid could be reaped
                // and reused, its pidfd cannot.
                const auto hosted = hostedPidfds.find(pid);
                if (hosted != hostedPidfds.end())
                    syscall(SYS_pidfd_send_signal, hosted->second, SIGKILL, nullptr, 0);
                else
                    kill(pid, SIGKILL);
                killedByConsole.insert(pid);
            }
            return true;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
}

void HTTPServer::forgetChild(int pid) {
    if (children.erase(pid) > 0)
        std::replace(slotPids.begin(), slotPids.end(), pid, 0);
    hostedPidfds.erase(pid);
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

    // Only GET runs anything. HEAD asks for the head alone: a file's head is
    // known without reading it, a servlet's only by running it, which a
    // HEAD must not cost.
    const bool get = std::strcmp(info->request_method, "GET") == 0;
    const bool head = std::strcmp(info->request_method, "HEAD") == 0;
    const std::string requestPath = info->uri[0] != '\0' ? info->uri + 1 : "";
    for (Servlet* servlet : servlets) {
        if (servlet->Handler() == requestPath) {
            std::cout << console.str() << std::flush;
            if (head) {
                static const char answer[] =
                    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\n\r\n";
                Mongoose::mg_write(connection, answer, sizeof(answer) - 1);
            } else if (!get) {
                RefuseMethod(connection, info->request_method, "GET");
            } else {
                RunServlet(*servlet, connection, info);
            }
            return;
        }
    }
    if (!get && !head) {
        std::cout << console.str() << std::flush;
        RefuseMethod(connection, info->request_method, "GET, HEAD");
        return;
    }
    ServeFile(requestPath, connection, console, !head);
}

void HTTPServer::RefuseMethod(Mongoose::mg_connection* connection, const char* method,
                              const char* allowed) {
    WriteError(connection, 405,
               "The method " + String::printable(method) +
                   " is not allowed here (allowed: " + allowed + ").",
               "Allow: " + std::string(allowed) + "\r\n");
}

void HTTPServer::RunServlet(Servlet& servlet, Mongoose::mg_connection* connection,
                            const Mongoose::mg_request_info* info) {
    if (!forkServlets) {
        servlet.Process(connection, info);
        return;
    }
    RunInChild(servlet, connection, info);
}

void HTTPServer::WriteError(Mongoose::mg_connection* connection, int status,
                            const std::string& message, const std::string& headers) {
    if (limits.jsonErrors) {
        JSONErrorResponse(status, message, headers).Write(connection);
        return;
    }
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(message.size()) +
        "\r\n" + headers + "\r\n" + message;
    Mongoose::mg_write(connection, answer.data(), answer.size());
}

bool HTTPServer::awaitChildEnd(std::unique_lock<std::mutex>& lock) {
    // The pids are valid here: a child leaves `children` under the lock
    // before it is reaped. A few children fit on the stack: the heap is
    // shared with the running child, and each page written costs a copy.
    constexpr std::size_t few = 64;
    pollfd fewEnds[few];
    int fewPids[few];
    std::vector<pollfd> manyEnds;
    std::vector<int> manyPids;
    if (children.size() > few) {
        manyEnds.resize(children.size());
        manyPids.resize(children.size());
    }
    pollfd* const ends = children.size() > few ? manyEnds.data() : fewEnds;
    int* const pids = children.size() > few ? manyPids.data() : fewPids;
    std::size_t count = 0;
    for (const int pid : children) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            break;
        ends[count] = {fd, POLLIN, 0};
        pids[count++] = pid;
    }
    const bool watched = count > 0 && count == children.size();
    if (watched) {
        lock.unlock();
        while (poll(ends, count, 100) < 0 && errno == EINTR) {
        }
        lock.lock();
        // An ended child no longer counts: its worker reaps it soon.
        for (std::size_t i = 0; i < count; ++i)
            if (ends[i].revents != 0)
                forgetChild(pids[i]);
    }
    for (std::size_t i = 0; i < count; ++i)
        close(ends[i].fd);
    return watched;
}

void HTTPServer::RunInChild(Servlet& servlet, Mongoose::mg_connection* connection,
                            const Mongoose::mg_request_info* info) {
    // A request whose client has already gone is not worth a run; asking
    // also finds the connection's socket before the lock is taken.
    if (Mongoose::mg_client_gone(connection))
        return;
    // Only the child writes to the connection: counted here, not between
    // the turn and the fork.
    const long long sentBefore = Mongoose::mg_bytes_sent(connection);
    const Run run = StartRun(servlet, connection, info);
    if (run.pid < 0)
        return;
    const RunEnd end = ReapRun(run, WatchRun(run, connection));
    const bool wroteNothing = sentBefore >= 0 && Mongoose::mg_bytes_sent(connection) == sentBefore;
    AnswerRunEnd(end, connection, wroteNothing);
}

HTTPServer::Run HTTPServer::StartRun(Servlet& servlet, Mongoose::mg_connection* connection,
                                     const Mongoose::mg_request_info* info) {
    std::unique_lock<std::mutex> lock(childMutex);
    if (limits.waitingBound > 0 &&
        waiting.size() >= static_cast<std::size_t>(limits.waitingBound)) {
        lock.unlock();
        const std::string seconds = std::to_string(limits.retryAfterSeconds);
        WriteError(connection, 503,
                   "The server is busy: " + std::to_string(limits.waitingBound) +
                       " requests are waiting already. Please try again in " + seconds + " s.",
                   "Retry-After: " + seconds + "\r\n");
        return {};
    }
    if (!AwaitTurn(lock, connection))
        return {};
    const auto passTurn = [&] {
        if (!waiting.empty())
            waiting.front()->notify_one();
    };
    // Anything still buffered would otherwise be printed by both processes.
    flushConsole();
    const std::size_t maxChildren = static_cast<std::size_t>(std::max(1, limits.children));
    if (slotPids.size() < maxChildren)
        slotPids.resize(maxChildren, 0);
    const int slot =
        static_cast<int>(std::find(slotPids.begin(), slotPids.end(), 0) - slotPids.begin());
    if (static_cast<std::size_t>(slot) < answeredSlots)
        answeredPids[slot].store(0);
    if (runHost)
        return StartHostedRun(servlet, connection, info, slot, lock);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        RunChild(servlet, connection, info, slot, parent);
    if (pid < 0) {
        // Out of processes or memory for now: this request is told so, and
        // the server goes on with the next.
        const int error = errno;
        std::cout << "\n\033[31mERROR: "
                  << "Failure during fork()!"
                  << "\033[0m\n"
                  << std::flush;
        RefuseRun(connection, std::strerror(error), lock);
        return {};
    }
    children.insert(pid);
    slotPids[slot] = pid;
    passTurn();
    return {pid, slot, {}};
}

HTTPServer::Run HTTPServer::StartHostedRun(Servlet& servlet, Mongoose::mg_connection* connection,
                                           const Mongoose::mg_request_info* info, int slot,
                                           std::unique_lock<std::mutex>& lock) {
    const int socket = Mongoose::mg_socket(connection);
    if (socket < 0) {
        // Only a client that reset its connection leaves no socket to find.
        if (!waiting.empty())
            waiting.front()->notify_one();
        lock.unlock();
        return {};
    }
    RunHost::Request request;
    request.servlet =
        static_cast<int>(std::find(servlets.begin(), servlets.end(), &servlet) - servlets.begin());
    request.slot = slot;
    request.method = info->request_method;
    request.uri = info->uri;
    request.version = info->http_version;
    request.hasQuery = info->query_string != nullptr;
    if (request.hasQuery)
        request.query = info->query_string;
    request.remoteIp = info->remote_ip;
    request.remotePort = info->remote_port;
    RunHost::Launch launch = runHost->Run(request, socket);
    if (launch.error == RunHost::hostGone) {
        if (!hostGoneTold.exchange(true))
            std::cout << "\n\033[31mERROR: The run host has ended: no run can start any more."
                      << "\033[0m\n"
                      << std::flush;
        RefuseRun(connection, "its run host has ended", lock);
        return {};
    }
    if (launch.error != 0) {
        std::cout << "\n\033[31mERROR: "
                  << "Failure during fork()!"
                  << "\033[0m\n"
                  << std::flush;
        RefuseRun(connection, std::strerror(launch.error), lock);
        return {};
    }
    children.insert(launch.pid);
    slotPids[slot] = launch.pid;
    hostedPidfds[launch.pid] = launch.pidfd;
    if (!waiting.empty())
        waiting.front()->notify_one();
    return {launch.pid, slot, launch};
}

void HTTPServer::RefuseRun(Mongoose::mg_connection* connection, const std::string& reason,
                           std::unique_lock<std::mutex>& lock) {
    if (!waiting.empty())
        waiting.front()->notify_one();
    lock.unlock();
    if (limits.jsonErrors)
        WriteError(connection, 503,
                   "The server could not start the run (" + reason + "). Please try again in " +
                       std::to_string(limits.retryAfterSeconds) + " s.",
                   "Retry-After: " + std::to_string(limits.retryAfterSeconds) + "\r\n");
    else
        WriteError(connection, 500, "The server could not start the run (" + reason + ").");
}

bool HTTPServer::AwaitTurn(std::unique_lock<std::mutex>& lock,
                           Mongoose::mg_connection* connection) {
    const std::size_t maxChildren = static_cast<std::size_t>(std::max(1, limits.children));
    // Waiting requests queue in order of arrival, each with its own
    // wake-up: first come, first served, and an ending child wakes only
    // the request whose turn it is. A waiting request looks now and
    // then whether its client is still there, so that one that is gone
    // frees its worker and never forks.
    std::condition_variable turn;
    waiting.push_back(&turn);
    const auto mayRun = [&] { return children.size() < maxChildren && waiting.front() == &turn; };
    // The request whose turn is next watches the running children's
    // ends itself, so that it forks as soon as one has ended instead of
    // after that child's worker has woken, reaped it and passed the turn.
    const auto passTurn = [&] {
        if (!waiting.empty())
            waiting.front()->notify_one();
    };
    while (!mayRun()) {
        if (waiting.front() != &turn || !awaitChildEnd(lock))
            turn.wait_for(lock, std::chrono::milliseconds(100));
        if (!mayRun() && Mongoose::mg_client_gone(connection)) {
            waiting.erase(std::find(waiting.begin(), waiting.end(), &turn));
            passTurn();
            return false;
        }
    }
    waiting.pop_front();
    if (Mongoose::mg_client_gone(connection)) {
        passTurn();
        return false;
    }
    return true;
}

void HTTPServer::RunChild(Servlet& servlet, Mongoose::mg_connection* connection,
                          const Mongoose::mg_request_info* info, int slot, int parent) {
    // The child dies with the server, even by SIGKILL (the signal comes
    // when the forking worker thread ends, which is at the server's end),
    // and holds no listener or other client's connection: a restart can
    // bind the port at once, and no other client waits for this child's
    // end to see its own close.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    Mongoose::mg_close_other_sockets(connection);
    RunAndExit(servlet, connection, info, slot);
}

void HTTPServer::RunHosted(const RunHost::Request& request, int socket) {
    if (request.servlet < 0 || static_cast<std::size_t>(request.servlet) >= servlets.size())
        _exit(1);
    Mongoose::SocketConnection connection(socket, static_cast<int>(limits.requestTimeoutMs));
    Mongoose::mg_request_info info;
    info.request_method = request.method.c_str();
    info.uri = request.uri.c_str();
    info.http_version = request.version.c_str();
    info.query_string = request.hasQuery ? request.query.c_str() : nullptr;
    info.remote_ip = request.remoteIp;
    info.remote_port = request.remotePort;
    RunAndExit(*servlets[static_cast<std::size_t>(request.servlet)], connection.get(), &info,
               request.slot);
}

void HTTPServer::RunAndExit(Servlet& servlet, Mongoose::mg_connection* connection,
                            const Mongoose::mg_request_info* info, int slot) {
    runSlot = slot;
    if (static_cast<std::size_t>(slot) < answeredSlots)
        Mongoose::mg_mark_when_whole(connection, &answeredPids[slot], getpid());
    servlet.Process(connection, info);
    // A whole answer ends the run for the console at once, and the client
    // sees its end now, not once this process has gone and been reaped.
    const bool failed = Mongoose::mg_failed(connection);
    if (!failed && static_cast<std::size_t>(slot) < answeredSlots)
        answeredPids[slot].store(getpid());
    flushConsole();
    if (!failed)
        Mongoose::mg_finish(connection);
    // The parent's exit handlers and static objects belong to the parent's
    // threads; the child leaves without running them.
    _exit(failed ? 2 : 0);
}

HTTPServer::Watched HTTPServer::WatchRun(const Run& run, Mongoose::mg_connection* connection) {
    // Wait for the end without reaping, so that the pid stays valid for the
    // console's SIGKILL until it is cleared under the mutex. Meanwhile a
    // client that goes, or a run beyond the time limit, ends the child.
    Watched why = Watched::Ended;
    // Without pidfds (kernels before 5.3) the child is waited for as before.
    // A run host's child comes with its pidfd, the only handle on it here.
    const bool hosted = run.hosted.pidfd >= 0;
    const int ended =
        hosted ? run.hosted.pidfd : static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeLimitSeconds);
    // A client that leaves after the whole answer only takes what it asked
    // for: from then on only the child's end is waited for.
    bool clientDone = false;
    while (ended >= 0) {
        int timeoutMs = -1;
        if (limits.timeLimitSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::max<long long>(0, left.count() + 1));
        }
        int ready;
        if (clientDone) {
            pollfd end{ended, POLLIN, 0};
            while ((ready = poll(&end, 1, timeoutMs)) < 0 && errno == EINTR) {
            }
            ready = ready > 0 ? 1 : 0;
        } else {
            ready = Mongoose::mg_wait(connection, ended, timeoutMs);
        }
        if (ready == 1)
            break;
        if (ready == 2 && answeredPids != nullptr && answeredPids[run.slot].load() == run.pid) {
            clientDone = true;
            continue;
        }
        if (ready == 2) {
            why = Watched::ClientGone;
        } else if (limits.timeLimitSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            why = Watched::OverTime;
        } else {
            continue;
        }
        if (hosted)
            syscall(SYS_pidfd_send_signal, ended, SIGKILL, nullptr, 0);
        else
            kill(run.pid, SIGKILL);
        break;
    }
    if (hosted) {
        pollfd end{ended, POLLIN, 0};
        while (poll(&end, 1, -1) < 0 && errno == EINTR) {
        }
        return why;
    }
    if (ended >= 0)
        close(ended);
    siginfo_t end{};
    while (waitid(P_PID, static_cast<id_t>(run.pid), &end, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    return why;
}

HTTPServer::RunEnd HTTPServer::ReapRun(const Run& run, Watched watched) {
    RunEnd end;
    end.watched = watched;
    // The child has ended: once it is out of `children` nobody signals its
    // pid any more, so it is reaped outside the lock, which the next
    // request takes at this moment to fork.
    {
        std::lock_guard<std::mutex> lock(childMutex);
        end.answered = Answered(run.pid, run.slot);
        forgetChild(run.pid);
        end.byConsole = killedByConsole.erase(run.pid) > 0;
        if (!waiting.empty())
            waiting.front()->notify_one();
    }
    if (run.hosted.pidfd >= 0) {
        // The host reaps it; a host that has gone took the child with it.
        RunHost::Launch hosted = run.hosted;
        end.status = runHost->Reap(hosted);
        if (end.status < 0)
            end.status = SIGKILL;
    } else {
        while (waitpid(run.pid, &end.status, 0) < 0 && errno == EINTR) {
        }
    }
    // The mark goes up as the last block is handed over: a child killed
    // during that write has not answered after all.
    end.answered = end.answered && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    return end;
}

void HTTPServer::AnswerRunEnd(const RunEnd& end, Mongoose::mg_connection* connection,
                              bool wroteNothing) {
    // The client learns why it got no answer where it can: a child that
    // wrote part of one is cut off with a reset, never left looking whole.
    if (end.answered)
        return;
    if (end.watched == Watched::OverTime) {
        const std::string limit = std::to_string(limits.timeLimitSeconds);
        std::cout << "The run took longer than the time limit of " + limit +
                         " s; its child was killed.\n"
                  << std::flush;
        if (wroteNothing)
            WriteError(connection, 504,
                       "The run took longer than the time limit of " + limit +
                           " s and was stopped.");
        else
            Mongoose::mg_reset(connection);
    } else if (end.watched == Watched::ClientGone) {
        Mongoose::mg_reset(connection);
    } else if (end.byConsole) {
        // Stopped from the console: no answer, and a part of one is cut off.
        if (!wroteNothing)
            Mongoose::mg_reset(connection);
    } else if (!(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)) {
        // A run that failed before its first byte ends without an answer,
        // as it always has, unless errors are to be told as JSON.
        if (wroteNothing) {
            if (!limits.jsonErrors)
                return;
            WriteError(connection, 500,
                       WIFSIGNALED(end.status)
                           ? "The run ended without an answer (signal " +
                                 std::to_string(WTERMSIG(end.status)) + ")."
                           : "The run ended without an answer (status " +
                                 std::to_string(WEXITSTATUS(end.status)) + ").");
        } else {
            Mongoose::mg_reset(connection);
        }
    }
}

// The lines of one file request are written to the console at once, so that
// those of concurrent requests do not interleave and the workers do not
// queue for the console line by line.
void HTTPServer::ServeFile(const std::string& requestPath, Mongoose::mg_connection* connection,
                           std::ostringstream& console, bool withBody) {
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
        // The path comes from the client: its control bytes are shown, not
        // sent on to whatever displays the answer.
        const std::string message =
            "The file " + String::printable(candidate) + " could not be found.";
        const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n" +
                                   (withBody ? message : "");
        Mongoose::mg_write(connection, answer.data(), answer.size());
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
    if (!withBody) {
        Mongoose::mg_write(connection, head.data(), head.size());
        close(file);
        return;
    }
    // The answer has no length, so its end is the close: a failed write or
    // a file that yields less than its size must end in a reset, or the
    // client would take a short answer for the whole file.
    struct stat status {};
    const long long size = fstat(file, &status) == 0 ? static_cast<long long>(status.st_size) : 0;
    long long total = 0;
    bool readFailed = false;
    thread_local std::vector<char> block(64 * 1024);
    std::copy(head.begin(), head.end(), block.begin());
    std::size_t used = head.size();
    for (;;) {
        const ssize_t got = read(file, block.data() + used, block.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        readFailed = got < 0;
        if (got > 0) {
            used += static_cast<std::size_t>(got);
            total += got;
        }
        if (used > 0)
            Mongoose::mg_write(connection, block.data(), used);
        used = 0;
        if (got <= 0 || Mongoose::mg_failed(connection))
            break;
    }
    close(file);
    if (readFailed || total < size || Mongoose::mg_failed(connection))
        Mongoose::mg_reset(connection);
}

} // namespace Orvane
