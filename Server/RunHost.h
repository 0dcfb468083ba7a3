#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace Orvane {

// A process that forks a server's servlet runs in its place. It is forked
// before the HTTP library starts its threads and has none of its own but
// what `begin` starts, so a run's fork copies one thread's state and
// mappings, not those of every idle worker (about 25 us each per fork).
//
// Workers hand it a run over a socket pair: the request record, the
// client's socket and one end of a socket pair of the run's own, over
// which the host answers with the child's pid and a pidfd, and later, when
// the worker asks, reaps the child and sends its wait status. A child is
// therefore reaped only once its worker has seen it end, and is signalled
// through its pidfd only, since it is not the worker's child.
class RunHost {
public:
    // What a run needs beside its connection.
    struct Request {
        int servlet = -1;
        int slot = -1;
        std::string method;
        std::string uri;
        std::string version;
        std::string query;
        bool hasQuery = false;
        long remoteIp = 0;
        int remotePort = 0;
    };
    // Runs in the forked child, whose only descriptors are 0 to 2 and
    // `socket`, the client's; it must not return.
    using RunChild = std::function<void(const Request& request, int socket)>;

    // A run the host was asked for. `error` is 0 when it runs: `pid` and
    // `pidfd` are then the child's. Otherwise the fork's errno, or
    // `hostGone` when the host cannot be reached.
    struct Launch {
        int pid = -1;
        int pidfd = -1;
        int socket = -1;
        int error = 0;
    };
    static constexpr int hostGone = -1;

    RunHost() = default;
    // Stops the host.
    ~RunHost();
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;

    // Forks the host, which runs `begin` and then serves runs with `run`
    // until Stop; when the server stops it ends its runs, runs `end` and
    // leaves. False, with errno set, when it cannot be forked.
    bool Start(RunChild run, std::function<void()> begin, std::function<void()> end);
    pid_t Pid() const { return host; }

    // From any thread: asks the host for a run of `request` on the client's
    // `socket`.
    Launch Run(const Request& request, int socket);
    // Once the run's pidfd is readable: its wait status, from the host's
    // reap; -1 when the host has gone (the child then died with it). Closes
    // the run's descriptors.
    int Reap(Launch& launch);

    // Tells the host to end and waits for it: it kills the runs still in
    // progress, reaps them, runs `end` and leaves.
    void Stop();

private:
    [[noreturn]] void Serve(const RunChild& run, const std::function<void()>& end);

    int requests = -1;
    pid_t host = -1;
};

} // namespace Orvane
