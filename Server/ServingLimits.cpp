/*
 * Holds the preset limits for a route planning server, lets command line options override them,
 * and describes the options in a usage text. readServingLimits changes only what the options call
 * for, so the caller must pass limits that are already filled in. The usage text prints the limits
 * it is given as defaults, so it should get them before the options are applied.
 */
#include "Server/ServingLimits.h"

#include "Server/CommandLineParser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

namespace Orvane {

ServingLimits ServingLimits::forRoutePlanning() {
    ServingLimits limits;
    limits.listeningAddress = "127.0.0.1";
    // hardware_concurrency may return 0 when the count is unknown, and at least one run must be
    // possible.
    limits.children = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    limits.waitingBound = 64;
    limits.timeLimitSeconds = 30;
    limits.requestTimeoutMs = 5000;
    limits.bodyTimeoutMs = 5000;
    // With 8 children this is 64 + 8 + 64 = 136 workers.
    limits.workers = limits.waitingBound + limits.children + 64;
    limits.jsonErrors = true;
    return limits;
}

namespace {

// An absent option succeeds and leaves `value` alone. On failure `value` is also unchanged and
// `error` holds the message.
bool readNumber(const CommandLineParser& options, const char* key, int minimum, int maximum,
                int& value, std::string& error) {
    const auto found = options.find(key);
    if (found == options.end())
        return true;
    const std::string& text = found->second;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, because strtol stops at its terminator as if all had been
    // read. The range is checked on the long, before the cast to int could cut it.
    if (text.empty() || *end != '\0' || errno != 0 || number < minimum || number > maximum) {
        error = "-" + std::string(key) + " needs a whole number from " + std::to_string(minimum) +
                " to " + std::to_string(maximum) + ", not \"" + text + "\"";
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

} // namespace

// On false, options read before the bad one have already changed `limits`. The worker count is
// only ever raised here: from 136 with 8 children, -q 200 gives 272, while -q 10 would need 82 and
// leaves 136.
bool readServingLimits(int argc, char** argv, ServingLimits& limits, std::string& error) {
    const CommandLineParser options(argc, argv);
    int timeoutSeconds = limits.requestTimeoutMs / 1000;
    const bool numbers = readNumber(options, "t", 0, 24 * 3600, limits.timeLimitSeconds, error) &&
                         readNumber(options, "q", 0, 100000, limits.waitingBound, error) &&
                         readNumber(options, "w", 1, 4096, limits.workers, error) &&
                         readNumber(options, "j", 1, 4096, limits.children, error) &&
                         readNumber(options, "o", 1, 3600, timeoutSeconds, error);
    if (!numbers)
        return false;
    // Workers follow the requests they must hold unless they are given.
    if (options.find("w") == options.end() &&
        (options.find("q") != options.end() || options.find("j") != options.end()))
        limits.workers = std::max(limits.workers, limits.waitingBound + limits.children + 64);
    // Written back only when given, since the division to whole seconds would otherwise round the
    // preset and overwrite a different body time-out.
    if (options.find("o") != options.end()) {
        limits.requestTimeoutMs = timeoutSeconds * 1000;
        limits.bodyTimeoutMs = timeoutSeconds * 1000;
    }
    const auto address = options.find("a");
    if (address != options.end()) {
        if (address->second.empty()) {
            error = "-a needs an address, e.g. 127.0.0.1, or * for every interface";
            return false;
        }
        // An empty address stands for every interface, which servingLimitsUsage turns back into
        // words.
        limits.listeningAddress = address->second == "*" ? "" : address->second;
    }
    return true;
}

std::string servingLimitsUsage(const ServingLimits& limits) {
    const std::string address =
        limits.listeningAddress.empty() ? "every interface" : limits.listeningAddress;
    return "-a   <address>   -- listening address, * for every interface (Default: " + address +
           ")\n"
           "-t   <seconds>   -- time limit per run, 0 for none (Default: " +
           std::to_string(limits.timeLimitSeconds) +
           ")\n"
           "-j   <integer>   -- runs side by side (Default: " +
           std::to_string(limits.children) +
           ")\n"
           "-q   <integer>   -- requests that may wait for a run, 0 for any (Default: " +
           std::to_string(limits.waitingBound) +
           ")\n"
           "-w   <integer>   -- worker threads (Default: " +
           std::to_string(limits.workers) +
           ")\n"
           "-o   <seconds>   -- time a client has for its request head and body (Default: " +
           std::to_string(limits.requestTimeoutMs / 1000) + ")\n";
}

} // namespace Orvane
