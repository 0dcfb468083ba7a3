#pragma once

#include <string>

namespace Orvane {

// How the server guards itself against long runs, slow clients and bursts
// of requests. The defaults are the demonstration server's behaviour; a
// program whose algorithms take seconds, served to real users, starts from
// `forRoutePlanning()` and lets the operator change it on the command line.
struct ServingLimits {
    // The address to listen on; empty for every interface.
    std::string listeningAddress;
    // Worker threads of the HTTP library. Each one holds one connection from
    // its head to its close, a waiting servlet request included.
    int workers = 10;
    // Milliseconds a client has to send its request head, and to take each
    // block of an answer.
    int requestTimeoutMs = 30000;
    // Milliseconds a request body may take (no servlet reads one); beyond
    // it the connection is reset. 0: as long as the client sends. Without
    // a bound, ten bodies sent a byte at a time would hold every worker.
    int bodyTimeoutMs = 5000;
    // Servlet children that run side by side; each request still runs alone
    // in a child of its own.
    int children = 1;
    // Servlet requests that may wait for a child; one more is refused with
    // 503 at once. 0: no bound.
    int waitingBound = 0;
    // Seconds a servlet child may run before it is killed; 0: no limit.
    int timeLimitSeconds = 0;
    // Whether the server's own refusals and failures of a servlet request
    // are answered as {"Error":"<message>"} (otherwise as plain text).
    bool jsonErrors = false;
    // The Retry-After of a 503, in seconds.
    int retryAfterSeconds = 1;

    // 127.0.0.1, 30 s per run, 64 waiting requests, one child per core,
    // 5 s for a head and for a body, and enough workers for the waiting and running
    // requests with 64 to spare for files and slow clients.
    static ServingLimits forRoutePlanning();
};

// Reads the options below over `limits`, leaving those not given as they
// are. Returns false, with a message naming the option and its value in
// `error`, when a value is not a number in its range.
//
//   -t <seconds>   time limit per run (0: none)
//   -q <n>         bound on waiting servlet requests (0: none)
//   -a <address>   listening address ("*": every interface)
//   -w <n>         worker threads
//   -j <n>         servlet children side by side
//   -o <seconds>   time a client has for its request head, for its body
//                  and for taking each block of an answer
bool readServingLimits(int argc, char** argv, ServingLimits& limits, std::string& error);

// The lines of the options above for a program's usage text, with the
// defaults of `limits`.
std::string servingLimitsUsage(const ServingLimits& limits);

} // namespace Orvane
