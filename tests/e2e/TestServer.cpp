// The server program with servlets of the test suite's own, to exercise
// dispatch, process isolation, serialisation of servlet runs and killing.
// Beside -d and -p it takes the serving limits' options (-t -q -a -w -j -o);
// -R <anything> starts them from the route-planning server's defaults;
// -F <anything> makes every fork fail once the server has started, as when
// the machine is out of processes; -H <anything> has the runs forked by a
// run host, as the route-planning server has them.
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Server/Response.h"
#include "Server/ServingLimits.h"
#include "Utilities/Assert.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

int queryNumber(const Orvane::mg_request_info* info, const char* name, int fallback) {
    const char* query = info->query_string != nullptr ? info->query_string : "";
    char value[64];
    if (Mongoose::mg_get_var(query, std::strlen(query), name, value, sizeof(value)) < 0)
        return fallback;
    return std::atoi(value);
}

// Answers with the pid of the process that ran it and a counter that only
// a shared memory would let grow beyond 1.
class EchoServlet : public Orvane::Servlet {
public:
    EchoServlet() : Servlet("echo") {}
    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info* info) override {
        ++runs;
        Orvane::ResponseJSON("{\"pid\":" + std::to_string(getpid()) +
                             ", \"runs\":" + std::to_string(runs) + ", \"query\":\"" +
                             (info->query_string != nullptr ? info->query_string : "") + "\"}")
            .Write(connection);
    }

private:
    int runs = 0;
};

// Takes `ms` milliseconds and says on the console when it starts and ends;
// with slot=1 the answer also names the child's run slot.
class SlowServlet : public Orvane::Servlet {
public:
    SlowServlet() : Servlet("slow") {}
    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info* info) override {
        const int id = queryNumber(info, "id", 0);
        std::cout << "slow " << id << " start" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(queryNumber(info, "ms", 100)));
        std::cout << "slow " << id << " end" << std::endl;
        const std::string slot = queryNumber(info, "slot", 0) == 1
                                     ? ",\"slot\":" + std::to_string(Orvane::HTTPServer::RunSlot())
                                     : "";
        Orvane::ResponseJSON("{\"id\":" + std::to_string(id) + slot + "}").Write(connection);
    }
};

// Writes part of an answer, then waits far longer than any test.
class HangServlet : public Orvane::Servlet {
public:
    HangServlet() : Servlet("hang") {}
    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info*) override {
        Mongoose::mg_printf(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
        Mongoose::mg_printf(connection, "partial");
        std::cout << "hang waiting" << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(60));
        Mongoose::mg_printf(connection, " never");
    }
};

// Dies of a signal before it writes anything, as a crashing algorithm does.
class CrashServlet : public Orvane::Servlet {
public:
    CrashServlet() : Servlet("crash") {}
    void Process(Orvane::mg_connection*, const Orvane::mg_request_info*) override {
        std::signal(SIGTERM, SIG_DFL);
        raise(SIGTERM);
    }
};

// Bodies whose byte count differs from their character count.
class BytesServlet : public Orvane::Servlet {
public:
    BytesServlet() : Servlet("bytes") {}
    void Process(Orvane::mg_connection* connection, const Orvane::mg_request_info* info) override {
        Orvane::ResponseJSON response(std::string("a\0b", 3));
        switch (queryNumber(info, "case", 0)) {
        case 1:
            response.SetContents("\xc3\xa4\xc3\xb6\xc3\xbc");
            break;
        case 2:
            response.SetContents("");
            break;
        default:
            break;
        }
        response.Write(connection);
    }
};

// Every clone() that makes a process with memory of its own fails with
// EAGAIN, in every thread: fork() then fails as it does at the process
// limit. Clones that share the memory go on: threads, and the tracer that
// LeakSanitizer starts at exit to stop the world.
bool failEveryFork() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD | CLONE_VM, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

} // namespace

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);
    const CommandLineParser options(argc, argv);
    Orvane::ServingLimits limits;
    if (options.count("R") != 0)
        limits = Orvane::ServingLimits::forRoutePlanning();
    std::string error;
    if (!Orvane::readServingLimits(argc, argv, limits, error)) {
        std::cout << error << std::endl;
        return 2;
    }

    Orvane::HTTPServer server(true, limits);
    server.SetRootDirectory(settings.rootDirectory);
    EchoServlet echo;
    SlowServlet slow;
    HangServlet hang;
    BytesServlet bytes;
    CrashServlet crash;
    for (Orvane::Servlet* servlet :
         {static_cast<Orvane::Servlet*>(&echo), static_cast<Orvane::Servlet*>(&slow),
          static_cast<Orvane::Servlet*>(&hang), static_cast<Orvane::Servlet*>(&bytes),
          static_cast<Orvane::Servlet*>(&crash)})
        server.RegisterServlet(servlet);

    // With a run host, the host is the process whose forks fail.
    const bool hosted = options.count("H") != 0;
    const bool failForks = options.count("F") != 0;
    if (hosted)
        server.UseRunHost(
            [failForks] {
                if (failForks && !failEveryFork())
                    _exit(3);
            },
            nullptr);
    if (!server.Start(settings.port, true))
        return 1;
    if (failForks && !hosted && !failEveryFork()) {
        std::cout << "could not make forks fail" << std::endl;
        return 3;
    }
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    return 0;
}
