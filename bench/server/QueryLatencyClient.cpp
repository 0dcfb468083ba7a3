// One client on 127.0.0.1 that times queries through servers and checks
// every answer; scripts/bench-server.sh runs it.
//
//   QueryLatencyClient --box MINLAT,MINLON,MAXLAT,MAXLON [--pairs N] [--rounds R]
//                      NAME=PORT:hello|route:PATH ...
//
// Each series NAME sends GET PATH?SourceLat=..&SourceLon=..&TargetLat=..
// &TargetLon=..[&searchSpace=false] (after an & where PATH holds parameters
// of its own, such as travelTime=false) to PORT for N fixed pseudo-random pairs
// in the box (the same pairs for every series). A round runs every series in
// turn, starting one series later each round, so that the machine's load
// falls on all alike. An answer counts only when it is "200 OK" with a
// Content-Length equal to the body's size, the body is a well-formed JSON
// result set, and, for "route" series, holds a path of at least two
// positions, a "Run time (ms)" and no "No route" (the generated networks are
// strongly connected). Anything else ends the run with status 1.
//
// Prints one line per series: the median over rounds of the round's median
// latency in ms, and for routes of the round's median "Run time (ms)".
//
// With --clients C --seconds S, each series' turn in a round is C clients
// sending the pairs in turn for S seconds instead; the line then also
// gives the median over rounds of the correct answers per second.
#include "LoopbackGet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "QueryLatencyClient: " << message << std::endl;
    std::exit(1);
}

struct Series {
    std::string name;
    int port = 0;
    bool route = false;
    std::string path;
    // A path may hold parameters of its own (travelTime=false, say).
    const char* joiner() const { return path.find('?') == std::string::npos ? "?" : "&"; }
    std::vector<double> roundLatencies;
    std::vector<double> roundRunTimes;
    std::vector<double> roundRates;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string exchange(int port, const std::string& target) {
    return LoopbackGet::exchange(port, target, fail);
}

// Checks the answer; returns the run time of a route (0 for Hello World).
double check(const Series& series, const std::string& target, const std::string& answer) {
    const auto wrong = [&](const std::string& why) {
        fail(series.name + ": " + why + " for " + target + "\n" + answer.substr(0, 600));
    };
    const std::string status = "HTTP/1.1 200 OK\r\n";
    if (answer.compare(0, status.size(), status) != 0)
        wrong("status is not 200 OK");
    const std::size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos)
        wrong("no end of the head");
    const std::string body = answer.substr(head + 4);
    const std::string lengthField = "Content-Length: ";
    const std::size_t field = answer.find(lengthField);
    if (field == std::string::npos || field > head ||
        std::strtoull(answer.c_str() + field + lengthField.size(), nullptr, 10) != body.size())
        wrong("Content-Length does not match the body");
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        wrong("the body is not well-formed JSON");
    if (!document.contains("ResultSet") || !document["ResultSet"].is_array() ||
        document["ResultSet"].empty())
        wrong("no result set");
    const nlohmann::json& result = document["ResultSet"][0];
    if (!result.contains("Pathes") || !result["Pathes"].is_array())
        wrong("no paths");
    if (!series.route)
        return 0.0;
    const nlohmann::json& parameters = result["Parameter"];
    if (parameters.contains("No route"))
        wrong("no route where one exists");
    // The indented answer lists a path's nodes, the compact one its
    // coordinates as one flat list.
    const auto listOf = [&](const char* key, std::size_t least) {
        const nlohmann::json& first = result["Pathes"][0];
        return first.contains(key) && first[key].is_array() && first[key].size() >= least;
    };
    const bool path = !result["Pathes"].empty() && (listOf("Nodes", 2) || listOf("Coordinates", 4));
    if (!path)
        wrong("the path is empty");
    if (!parameters.contains("Run time (ms)") || !parameters["Run time (ms)"].is_string())
        wrong("no run time");
    return std::strtod(parameters["Run time (ms)"].get<std::string>().c_str(), nullptr);
}

// splitmix64: pair k depends on k alone.
double unit(std::uint64_t index) {
    std::uint64_t z = 0x5EB0 + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
}

} // namespace

int main(int argc, char** argv) {
    double box[4] = {0, 0, 0, 0};
    bool haveBox = false;
    int pairs = 20, rounds = 5, clients = 0;
    double seconds = 0;
    std::vector<Series> series;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--clients" || word == "--seconds") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (word == "--clients")
                clients = std::atoi(value.c_str());
            else
                seconds = std::atof(value.c_str());
            continue;
        }
        if ((word == "--box" || word == "--pairs" || word == "--rounds") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (word == "--box")
                haveBox = std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2],
                                      &box[3]) == 4;
            else
                (word == "--pairs" ? pairs : rounds) = std::atoi(value.c_str());
            continue;
        }
        Series one;
        const std::size_t equals = word.find('='), colon = word.find(':', equals + 1),
                          second = word.find(':', colon + 1);
        if (equals == std::string::npos || colon == std::string::npos ||
            second == std::string::npos)
            fail("a series is NAME=PORT:hello|route:PATH, not '" + word + "'");
        one.name = word.substr(0, equals);
        one.port = std::atoi(word.substr(equals + 1, colon - equals - 1).c_str());
        const std::string kind = word.substr(colon + 1, second - colon - 1);
        if (kind != "hello" && kind != "route")
            fail("the kind of '" + word + "' is hello or route");
        one.route = kind == "route";
        one.path = word.substr(second + 1);
        series.push_back(one);
    }
    if (!haveBox || series.empty() || pairs < 1 || rounds < 1)
        fail("usage: QueryLatencyClient --box MINLAT,MINLON,MAXLAT,MAXLON [--pairs N] "
             "[--rounds R] NAME=PORT:hello|route:PATH ...");

    // Pairs inside the middle 80 % of the box, where the network has nodes.
    std::vector<std::string> queries;
    for (int k = 0; k < pairs; ++k) {
        const auto coordinate = [&](int which, std::uint64_t index) {
            const double low = box[which], high = box[which + 2];
            return low + (high - low) * (0.1 + 0.8 * unit(index));
        };
        char text[160];
        std::snprintf(text, sizeof text,
                      "SourceLat=%.6f&SourceLon=%.6f&TargetLat=%.6f&TargetLon=%.6f",
                      coordinate(0, 4 * k), coordinate(1, 4 * k + 1), coordinate(0, 4 * k + 2),
                      coordinate(1, 4 * k + 3));
        queries.push_back(text);
    }

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < series.size(); ++turn) {
            Series& one = series[(turn + static_cast<std::size_t>(round)) % series.size()];
            if (clients > 0 && seconds > 0) {
                std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients)),
                    runTimes(static_cast<std::size_t>(clients));
                const Clock::time_point start = Clock::now();
                const auto until = start + std::chrono::duration<double>(seconds);
                std::vector<std::thread> running;
                for (int c = 0; c < clients; ++c)
                    running.emplace_back([&, c] {
                        for (std::size_t k = static_cast<std::size_t>(c); Clock::now() < until;
                             ++k) {
                            const std::string target = one.path + one.joiner() +
                                                       queries[k % queries.size()] +
                                                       (one.route ? "&searchSpace=false" : "");
                            const Clock::time_point sent = Clock::now();
                            const std::string answer = exchange(one.port, target);
                            latencies[c].push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - sent)
                                    .count());
                            runTimes[c].push_back(check(one, target, answer));
                        }
                    });
                for (std::thread& thread : running)
                    thread.join();
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                std::vector<double> allLatencies, allRunTimes;
                for (int c = 0; c < clients; ++c) {
                    allLatencies.insert(allLatencies.end(), latencies[c].begin(),
                                        latencies[c].end());
                    allRunTimes.insert(allRunTimes.end(), runTimes[c].begin(), runTimes[c].end());
                }
                one.roundRates.push_back(static_cast<double>(allLatencies.size()) / elapsed);
                one.roundLatencies.push_back(median(allLatencies));
                one.roundRunTimes.push_back(median(allRunTimes));
                continue;
            }
            std::vector<double> latencies, runTimes;
            for (const std::string& query : queries) {
                const std::string target =
                    one.path + one.joiner() + query + (one.route ? "&searchSpace=false" : "");
                const Clock::time_point start = Clock::now();
                const std::string answer = exchange(one.port, target);
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                runTimes.push_back(check(one, target, answer));
            }
            one.roundLatencies.push_back(median(latencies));
            one.roundRunTimes.push_back(median(runTimes));
        }
    }
    for (const Series& one : series) {
        std::printf("SERIES name=%s latency_ms=%.3f run_ms=%.3f requests=%d qps=%.1f\n",
                    one.name.c_str(), median(one.roundLatencies), median(one.roundRunTimes),
                    pairs * rounds, median(one.roundRates));
    }
    return 0;
}
