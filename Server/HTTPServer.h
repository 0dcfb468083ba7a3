#pragma once

#include "Server/Mongoose.h"
#include "Server/RunHost.h"
#include "Server/ServingLimits.h"
#include "Server/Servlet.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane {

// Bridges the HTTP library and the servlets: logs every request, runs the
// servlet whose handler name equals the path (in a child process, one at a
// time, when `forkServlets` is set) and serves every other path as a file
// below the document root.
class HTTPServer {
public:
    static const std::string IndexFilename;
    // The library calls a plain function, which finds its server here. The
    // constructor sets it: a second server in the process takes it over.
    static HTTPServer* server;

    explicit HTTPServer(bool forkServlets, ServingLimits limits = ServingLimits());
    ~HTTPServer();

    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // A trailing "/" is dropped; the empty text means ".".
    void SetRootDirectory(std::string directory);
    // Servlets are matched in the order of registration; the server does not
    // own them and they must outlive it.
    void RegisterServlet(Servlet* servlet);

    // Before Start, with forked servlets: the runs are forked by a run host
    // (Server/RunHost.h), forked at Start before the library's threads
    // exist, so that a run's fork does not copy them. Whatever changes after
    // the start and must reach the runs is made in the host, where they are
    // forked from: `begin` runs there once it is forked, `end` when the
    // server stops. Both run in this process instead, `begin` once the
    // library has started, when no host can be forked.
    void UseRunHost(std::function<void()> begin, std::function<void()> end);
    // The run host's pid; -1 without one.
    int RunHostPid() const { return runHost ? runHost->Pid() : -1; }

    // Starts the library on `port`. Returns false, after reporting why on
    // the console, when it cannot start.
    bool Start(int port, bool verbose);
    // Stops the library; returns once no request is being handled (and the
    // run host, if any, has ended its runs and its work).
    void Stop();

    // Sends SIGKILL to every servlet child whose run is in progress; false
    // when none is (a child that has written its whole answer or has ended,
    // even if not yet reaped, is no run any more).
    bool KillChildren();
    // In a servlet child: the slot it runs in, from 0 to the limit of
    // children side by side minus one; no two running children share one,
    // so state prepared per slot before the fork is the child's alone.
    // -1 in the parent, and when servlets are not forked.
    static int RunSlot() { return runSlot; }
    const ServingLimits& Limits() const { return limits; }

    static void* Callback(Mongoose::mg_event event, Mongoose::mg_connection* connection,
                          const Mongoose::mg_request_info* info);
    void Process(Mongoose::mg_connection* connection, const Mongoose::mg_request_info* info);

private:
    void RunServlet(Servlet& servlet, Mongoose::mg_connection* connection,
                    const Mongoose::mg_request_info* info);
    void ServeFile(const std::string& requestPath, Mongoose::mg_connection* connection,
                   std::ostringstream& console, bool withBody);
    // A servlet run in a child: its turn, the fork, the watch and the end.
    void RunInChild(Servlet& servlet, Mongoose::mg_connection* connection,
                    const Mongoose::mg_request_info* info);

    struct Run {
        int pid = -1;
        int slot = -1;
        // A run host's child: its pidfd and the run's socket to the host.
        RunHost::Launch hosted;
    };
    enum class Watched { Ended, ClientGone, OverTime };
    // How a run ended, once its child has been reaped.
    struct RunEnd {
        Watched watched = Watched::Ended;
        // The child wrote its whole answer and ended it itself.
        bool answered = false;
        bool byConsole = false;
        int status = 0;
    };
    // Refuses the request when the waiting bound is reached, else waits for
    // its turn and forks; a run with pid -1 when nothing was forked (the
    // client has gone, or the request has been answered already).
    Run StartRun(Servlet& servlet, Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info);
    // With `childMutex` held by `lock`: queues the request until a child
    // may be forked for it; false when its client has gone meanwhile.
    bool AwaitTurn(std::unique_lock<std::mutex>& lock, Mongoose::mg_connection* connection);
    [[noreturn]] void RunChild(Servlet& servlet, Mongoose::mg_connection* connection,
                               const Mongoose::mg_request_info* info, int slot, int parent);
    // In a child of the run host, over the client's socket.
    [[noreturn]] void RunHosted(const RunHost::Request& request, int socket);
    // A forked child's run, from either road: the servlet, the whole-answer
    // mark, the end of the answer and the exit.
    [[noreturn]] void RunAndExit(Servlet& servlet, Mongoose::mg_connection* connection,
                                 const Mongoose::mg_request_info* info, int slot);
    // With `childMutex` held by `lock`: asks the run host for the run in
    // `slot`; answers the client itself when it cannot start.
    Run StartHostedRun(Servlet& servlet, Mongoose::mg_connection* connection,
                       const Mongoose::mg_request_info* info, int slot,
                       std::unique_lock<std::mutex>& lock);
    // Answers a run that could not start (`reason` says why) and passes the
    // turn on; `lock` is released.
    void RefuseRun(Mongoose::mg_connection* connection, const std::string& reason,
                   std::unique_lock<std::mutex>& lock);
    // Waits for the child's end without reaping it, killing it when its
    // client goes or its time is up.
    Watched WatchRun(const Run& run, Mongoose::mg_connection* connection);
    RunEnd ReapRun(const Run& run, Watched watched);
    // What the client is told beyond what the child wrote.
    void AnswerRunEnd(const RunEnd& end, Mongoose::mg_connection* connection, bool wroteNothing);
    // With `childMutex` held: whether the child in `slot` has written its
    // whole answer.
    bool Answered(int pid, int slot) const;
    // With `childMutex` held by `lock`: waits (at most 100 ms, the lock
    // released meanwhile) until a running child ends, and counts the ended
    // ones out. False, at once, when the children cannot be watched.
    bool awaitChildEnd(std::unique_lock<std::mutex>& lock);
    // With `childMutex` held: the child no longer runs, and its slot is free.
    void forgetChild(int pid);
    // 405 with the methods that are allowed, e.g. "GET, HEAD".
    void RefuseMethod(Mongoose::mg_connection* connection, const char* method, const char* allowed);
    void WriteError(Mongoose::mg_connection* connection, int status, const std::string& message,
                    const std::string& headers = "");

    std::string rootDirectory = ".";
    Mongoose::mg_context* context = nullptr;
    std::vector<Servlet*> servlets;
    std::map<std::string, std::string> mimeTypes;
    bool forkServlets;
    ServingLimits limits;

    // Guards `children`: the console only signals children that have not
    // been reaped yet.
    std::mutex childMutex;
    std::set<int> children;
    // The pid in each run slot, 0 for a free one; a slot is free again once
    // its child has ended.
    std::vector<int> slotPids;
    static int runSlot;
    // Children signalled from the console, whose clients get no answer.
    std::set<int> killedByConsole;
    // Per run slot, in memory shared with the children: the pid of the
    // slot's child once it has written its whole answer.
    std::atomic<int>* answeredPids = nullptr;
    std::size_t answeredSlots = 0;
    // Servlet requests waiting for their turn, in order of arrival.
    std::deque<std::condition_variable*> waiting;

    std::function<void()> hostBegin;
    std::function<void()> hostEnd;
    bool hostAsked = false;
    std::unique_ptr<RunHost> runHost;
    // `hostBegin` ran in this process, so `hostEnd` runs here too.
    bool hostWorkHere = false;
    // The host's end has been told on the console.
    std::atomic<bool> hostGoneTold{false};
    // Guarded by `childMutex`: the pidfd of each run host's child in
    // `children`, which the console signals it through (owned by its Run).
    std::map<int, int> hostedPidfds;
};

} // namespace Orvane
