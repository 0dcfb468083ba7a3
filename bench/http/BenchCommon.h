#pragma once

// What the benchmark server and the load client must agree on without
// talking to each other: the options syntax, the generated points and the
// query positions. The client rebuilds the server's points from the same
// numbers to compute the expected answers on its own.

#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/Point.h"
#include "Server/CommandLineParser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace Bench {

// Options read with the product's parser ("-p 8080"; "--points 1e6" gives the
// key "-points"). An unknown key or a malformed number ends the program: a
// typo in the script must not quietly measure the defaults.
class Options {
public:
    Options(int argc, char** argv, std::initializer_list<std::string> known) : parser(argc, argv) {
        const std::set<std::string> allowed(known);
        for (const auto& entry : parser) {
            if (allowed.count(entry.first) == 0)
                fail("unknown option -" + entry.first);
        }
    }

    bool has(const std::string& key) const { return parser.count(key) != 0; }

    std::string text(const std::string& key, const std::string& fallback) const {
        return has(key) ? parser.at(key) : fallback;
    }

    double number(const std::string& key, double fallback) const {
        if (!has(key))
            return fallback;
        const std::string& value = parser.at(key);
        char* end = nullptr;
        const double result = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(result))
            fail("option -" + key + " needs a number, not \"" + value + "\"");
        return result;
    }

    [[noreturn]] static void fail(const std::string& message) {
        std::cerr << message << std::endl;
        std::exit(2);
    }

private:
    CommandLineParser parser;
};

// The splitmix64 sequence: value k of a stream depends on k alone, so a block
// of gigabytes can be filled by many threads and rebuilt anywhere.
inline std::uint64_t pseudoRandom(std::uint64_t stream, std::uint64_t index) {
    std::uint64_t z = stream + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t pointStream = 0x0F0A11E5;
constexpr std::uint64_t queryStream = 0x9E11051;
constexpr std::uint64_t extraStream = 0x60AD6AF;

// About 13 km by 18 km around the eight demonstration points.
constexpr double minLatitude = 48.95;
constexpr double maxLatitude = 49.07;
constexpr double minLongitude = 8.30;
constexpr double maxLongitude = 8.55;

inline Geometry::Point randomPosition(std::uint64_t stream, std::uint64_t index) {
    const auto unit = [&](std::uint64_t k) {
        return static_cast<double>(pseudoRandom(stream, k) >> 11) * 0x1.0p-53;
    };
    return Geometry::Point(minLatitude + (maxLatitude - minLatitude) * unit(2 * index),
                           minLongitude + (maxLongitude - minLongitude) * unit(2 * index + 1));
}

// 8 gives the demonstration program's points, any other count uniform ones in
// the box. Appends, so that the caller may prepare the reserved memory.
inline void appendPoints(std::vector<Geometry::Point>& points, std::size_t count) {
    if (count == 8) {
        const std::vector<Geometry::Point> demonstration = Geometry::demonstrationPoints();
        points.insert(points.end(), demonstration.begin(), demonstration.end());
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(randomPosition(pointStream, i));
}

// "1e6" is a fine count on a command line.
inline std::size_t pointCount(const Options& options) {
    const double count = options.number("-points", 8);
    if (count < 1 || count > 1e9 || count != std::floor(count))
        Options::fail("--points needs a whole number from 1 to 1e9");
    return static_cast<std::size_t>(count);
}

// A query's four coordinates as the request carries them.
struct QueryPair {
    std::string sourceLatitude, sourceLongitude, targetLatitude, targetLongitude;

    std::string target() const {
        return "/halloWorldServlet?SourceLat=" + sourceLatitude + "&SourceLon=" + sourceLongitude +
               "&TargetLat=" + targetLatitude + "&TargetLon=" + targetLongitude;
    }
};

inline std::vector<QueryPair> queryPairs(std::size_t count) {
    const auto text = [](double degrees) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.7f", degrees);
        return std::string(buffer);
    };
    std::vector<QueryPair> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        const Geometry::Point source = randomPosition(queryStream, 2 * i);
        const Geometry::Point target = randomPosition(queryStream, 2 * i + 1);
        pairs.push_back({text(source.latitude), text(source.longitude), text(target.latitude),
                         text(target.longitude)});
    }
    return pairs;
}

// Nearest rank on sorted values; 0 for none.
inline double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace Bench
