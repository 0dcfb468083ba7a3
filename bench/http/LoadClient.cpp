// Load on 127.0.0.1 that times every request and checks every answer:
//
//   LoadClient --port P [--clients 1,10,50] [--seconds S | --requests R]
//              (--file PATH --path /NAME | --points N [--pairs 64] [--cache FILE] |
//               --grid SIDE [--pairs 64])
//              [--wait S] [--timeout S]
//
// Each client thread connects, sends one GET, reads until the server closes,
// compares and records the latency, again and again. A file answer must be
// "HTTP/1.1 200 OK" with exactly the file's bytes as body (whatever headers
// the server adds); a query answer must equal, byte for byte, the answer
// computed here without the server: the same points, the nearest one by a
// full scan, the Hello World run and the library's JSON writer. A grid query
// (DijkstraServer) must carry the distance that the client's own Dijkstra
// over the same generated grid finds.
//
// Prints one "RESULT clients=..." line per client count. Exit status 1 when
// any request failed or any answer was wrong.
#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "Results/ResultsToJSON.h"
#include "Server/Mongoose.h"
#include "Server/Response.h"
#include "Utilities/String.h"
#include "bench/http/BenchCommon.h"
#include "bench/http/GridDijkstra.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string request;
    // The whole answer, or only the body behind a "200 OK" status line.
    std::string expected;
    bool wholeAnswer;

    bool accepts(const std::string& answer) const {
        if (wholeAnswer)
            return answer == expected;
        const std::string status = "HTTP/1.1 200 OK\r\n";
        const std::size_t head = answer.find("\r\n\r\n");
        return answer.compare(0, status.size(), status) == 0 && head != std::string::npos &&
               answer.compare(head + 4, std::string::npos, expected) == 0;
    }
};

std::string getRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// One request on a fresh connection; false when the connection failed or the
// server did not finish within the timeout.
bool exchange(int port, const std::string& request, std::string& answer, int timeoutSeconds) {
    answer.clear();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const timeval timeout{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    for (std::size_t sent = 0; ok && sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? static_cast<std::size_t>(n) : 0;
    }
    char block[65536];
    while (ok) {
        const ssize_t n = recv(fd, block, sizeof(block), 0);
        if (n == 0)
            break;
        ok = n > 0 || errno == EINTR;
        if (n > 0)
            answer.append(block, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        Bench::Options::fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// First index wins among equal distances, as the tree's contract says.
int nearestByScan(const std::vector<Geometry::Point>& points, const Geometry::Point& position) {
    int nearest = 0;
    double nearestDistance = Geometry::geoDistanceInCM(position, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double distance = Geometry::geoDistanceInCM(position, points[i]);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

// What the query servlet answers for a query without parameters: defaults in,
// the run, the values after the run appended to the first result.
std::string expectedAnswer(const std::vector<Geometry::Point>& points, int source, int target) {
    HelloWorld helloWorld;
    for (auto& entry : helloWorld.parameters)
        entry.second.setValue(entry.second.defaultValue);
    std::vector<Result> results =
        helloWorld.run(static_cast<NodeId>(source), static_cast<NodeId>(target));
    if (!results.empty()) {
        for (const auto& entry : helloWorld.parameters)
            results.front().parameters.emplace_back(entry.second.name, entry.second.value());
    }
    Mongoose::MemoryConnection connection;
    Orvane::ResponseJSON(resultsToJSON(results, points)).Write(connection.get());
    return connection.contents();
}

std::vector<Target> queryTargets(std::size_t pointCount, std::size_t pairCount) {
    std::vector<Geometry::Point> points;
    points.reserve(pointCount);
    Bench::appendPoints(points, pointCount);
    const std::vector<Bench::QueryPair> pairs = Bench::queryPairs(pairCount);

    // Coordinates read by the same conversion the server's query parser uses.
    std::vector<Geometry::Point> positions;
    for (const Bench::QueryPair& pair : pairs) {
        for (const auto& [latitude, longitude] :
             {std::pair(pair.sourceLatitude, pair.sourceLongitude),
              std::pair(pair.targetLatitude, pair.targetLongitude)})
            positions.emplace_back(String::lexicalCast<double>(latitude),
                                   String::lexicalCast<double>(longitude));
    }
    // The scans cost positions x points distances: spread over all cores.
    std::vector<int> nearest(positions.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> scanners;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        scanners.emplace_back([&] {
            for (std::size_t i; (i = next++) < positions.size();)
                nearest[i] = nearestByScan(points, positions[i]);
        });
    }
    for (std::thread& scanner : scanners)
        scanner.join();

    // The algorithm talks to the console; that does not belong in the answer.
    std::ostringstream console;
    std::streambuf* const standardOutput = std::cout.rdbuf(console.rdbuf());
    std::vector<Target> targets;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        targets.push_back({getRequest(pairs[i].target()),
                           expectedAnswer(points, nearest[2 * i], nearest[2 * i + 1]), true});
    }
    std::cout.rdbuf(standardOutput);
    return targets;
}

// The scans of ten million points take seconds, and the script measures
// several servers over the same points: the answers are computed once per
// point count and kept in `path` (empty: not kept).
std::vector<Target> cachedQueryTargets(std::size_t pointCount, std::size_t pairCount,
                                       const std::string& path) {
    const std::string header = "queries points=" + std::to_string(pointCount) +
                               " pairs=" + std::to_string(pairCount) + "\n";
    std::vector<Target> targets;
    std::ifstream cache(path, std::ios::binary);
    std::string line;
    if (!path.empty() && std::getline(cache, line) && line + "\n" == header) {
        for (std::size_t i = 0; i < pairCount; ++i) {
            std::size_t requestSize = 0, expectedSize = 0;
            cache >> requestSize >> expectedSize;
            cache.get();
            Target target{std::string(requestSize, '\0'), std::string(expectedSize, '\0'), true};
            cache.read(target.request.data(), requestSize);
            cache.read(target.expected.data(), expectedSize);
            targets.push_back(std::move(target));
        }
        if (cache)
            return targets;
        targets.clear();
    }
    targets = queryTargets(pointCount, pairCount);
    if (!path.empty()) {
        std::ofstream out(path + ".new", std::ios::binary);
        out << header;
        for (const Target& target : targets) {
            out << target.request.size() << " " << target.expected.size() << "\n"
                << target.request << target.expected;
        }
        out.close();
        if (!out || std::rename((path + ".new").c_str(), path.c_str()) != 0)
            Bench::Options::fail("cannot write " + path);
    }
    return targets;
}

std::vector<Target> gridTargets(int side, std::size_t pairCount) {
    const Bench::GridDijkstra grid(side);
    std::vector<Target> targets(pairCount);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> searchers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        searchers.emplace_back([&] {
            for (std::size_t i; (i = next++) < pairCount;) {
                const auto [source, target] = Bench::gridPair(grid.nodeCount(), i);
                Mongoose::MemoryConnection connection;
                Orvane::ResponseJSON(
                    "{\"Distance\":" + std::to_string(grid.distance(source, target)) + "}")
                    .Write(connection.get());
                targets[i] = {getRequest("/dijkstra?source=" + std::to_string(source) +
                                         "&target=" + std::to_string(target)),
                              connection.contents(), true};
            }
        });
    }
    for (std::thread& searcher : searchers)
        searcher.join();
    return targets;
}

struct Tally {
    std::vector<double> milliseconds;
    long failed = 0;
    long wrong = 0;
    std::string firstWrong;
};

struct Run {
    int port;
    int timeoutSeconds;
    double seconds;
    long requests; // 0: run for `seconds`
};

// `clients` threads until the time is up or the count is reached; every
// thread starts at its own place in the targets.
Tally measure(const Run& run, int clients, const std::vector<Target>& targets) {
    std::vector<Tally> tallies(clients);
    std::atomic<long> started{0};
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Tally& tally = tallies[c];
            std::string answer;
            for (std::size_t k = c;; ++k) {
                if (run.requests > 0 ? started++ >= run.requests : Clock::now() >= deadline)
                    break;
                const Target& target = targets[k % targets.size()];
                const Clock::time_point begin = Clock::now();
                if (!exchange(run.port, target.request, answer, run.timeoutSeconds)) {
                    ++tally.failed;
                } else if (!target.accepts(answer)) {
                    if (tally.wrong++ == 0)
                        tally.firstWrong = target.request + "answered:\n" + answer.substr(0, 2000);
                } else {
                    tally.milliseconds.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    Tally total;
    for (Tally& tally : tallies) {
        total.milliseconds.insert(total.milliseconds.end(), tally.milliseconds.begin(),
                                  tally.milliseconds.end());
        total.failed += tally.failed;
        total.wrong += tally.wrong;
        if (total.firstWrong.empty())
            total.firstWrong = tally.firstWrong;
    }
    std::sort(total.milliseconds.begin(), total.milliseconds.end());
    return total;
}

std::vector<int> clientCounts(const std::string& list) {
    std::vector<int> counts;
    std::istringstream words(list);
    for (std::string word; std::getline(words, word, ',');) {
        const int count = std::atoi(word.c_str());
        if (count < 1 || count > 1000)
            Bench::Options::fail("--clients is a list of counts from 1 to 1000, like 1,10,50");
        counts.push_back(count);
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    const Bench::Options options(argc, argv,
                                 {"-port", "-clients", "-seconds", "-requests", "-file", "-path",
                                  "-points", "-pairs", "-cache", "-wait", "-timeout", "-grid"});
    const Run run{static_cast<int>(options.number("-port", 8080)),
                  static_cast<int>(options.number("-timeout", 60)), options.number("-seconds", 5),
                  static_cast<long>(options.number("-requests", 0))};
    const std::vector<int> clients = clientCounts(options.text("-clients", "1,10"));

    std::vector<Target> targets;
    if (options.has("-file")) {
        targets.push_back(
            {getRequest(options.text("-path", "/")), readFile(options.text("-file", "")), false});
    } else if (options.has("-grid")) {
        targets = gridTargets(static_cast<int>(options.number("-grid", 180)),
                              static_cast<std::size_t>(options.number("-pairs", 64)));
    } else {
        const Clock::time_point start = Clock::now();
        targets = cachedQueryTargets(Bench::pointCount(options),
                                     static_cast<std::size_t>(options.number("-pairs", 64)),
                                     options.text("-cache", ""));
        std::cerr << "Expected answers of " << targets.size() << " queries ready in "
                  << std::chrono::duration<double>(Clock::now() - start).count() << " s"
                  << std::endl;
    }
    if (targets.empty())
        Bench::Options::fail("--pairs must be at least 1");

    // The first answer is awaited: the server may still be starting.
    const double wait = options.number("-wait", 60);
    const Clock::time_point waitStart = Clock::now();
    std::string answer;
    while (!exchange(run.port, targets[0].request, answer, run.timeoutSeconds)) {
        if (std::chrono::duration<double>(Clock::now() - waitStart).count() > wait) {
            std::cerr << "No answer on port " << run.port << " within " << wait << " s"
                      << std::endl;
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!targets[0].accepts(answer)) {
        std::cerr << "Wrong first answer, to " << targets[0].request << "answered:\n"
                  << answer.substr(0, 2000) << std::endl;
        return 1;
    }

    bool allRight = true;
    for (const int count : clients) {
        const Clock::time_point start = Clock::now();
        const Tally tally = measure(run, count, targets);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto& ms = tally.milliseconds;
        std::cout << "RESULT clients=" << count << " requests=" << ms.size()
                  << " seconds=" << seconds << " rps=" << ms.size() / seconds
                  << " p50_ms=" << Bench::percentile(ms, 0.5)
                  << " p99_ms=" << Bench::percentile(ms, 0.99)
                  << " max_ms=" << (ms.empty() ? 0.0 : ms.back()) << " errors=" << tally.failed
                  << " mismatches=" << tally.wrong << std::endl;
        if (tally.failed != 0 || tally.wrong != 0) {
            allRight = false;
            if (!tally.firstWrong.empty())
                std::cerr << "First wrong answer, to " << tally.firstWrong << std::endl;
        }
    }
    return allRight ? 0 : 1;
}
