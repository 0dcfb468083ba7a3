// Build and nearest-point query times of the coordinate tree next to
// nanoflann's k-d tree and Boost.Geometry's R-tree, on a city and on the
// whole sphere, with a correctness check against a brute-force scan.

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <nanoflann.hpp>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/Point.h"

// Every allocation is counted (malloc itself is replaced, as nanoflann's
// pool calls it directly), so that a build's memory, what the finished index
// holds and the most it held at once on the way, is measured by the bytes
// malloc handed out, not by the process's pages.
namespace {

std::atomic<long long> heapBytes{0};
std::atomic<long long> heapPeak{0};

void* counted(void* block) {
    if (block == nullptr)
        return nullptr;
    const long long now = heapBytes += static_cast<long long>(malloc_usable_size(block));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void* uncounted(void* block) {
    if (block != nullptr)
        heapBytes -= static_cast<long long>(malloc_usable_size(block));
    return block;
}

} // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    return counted(__libc_calloc(count, size));
}
void* realloc(void* block, std::size_t size) {
    const long long old = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) {
        heapBytes -= old;
        counted(moved);
    }
    return moved;
}
void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    void* block = counted(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *result = block;
    return 0;
}
void free(void* block) {
    __libc_free(uncounted(block));
}
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Geometry::geoDistanceInCM;
using Geometry::Point;

namespace {

// The application builds its tree with this leaf size; nanoflann gets the same.
constexpr int leafSize = 10;
constexpr std::uint64_t seed = 20240601;
// Queries are cycled through a list this long, so that successive queries
// touch different parts of the structures, as they would in the server.
constexpr int queryCount = 100000;

enum class Distribution { City, Sphere };

const char* distributionName(Distribution distribution) {
    return distribution == Distribution::City ? "city" : "sphere";
}

using Random = std::mt19937_64;

double radiansToDegrees(double radians) {
    return radians * 180.0 / M_PI;
}

Point randomPoint(Distribution distribution, Random& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    if (distribution == Distribution::City) {
        // A 20 km x 20 km square around 49.0 N, 8.4 E.
        const double halfHeight = radiansToDegrees(1000000.0 / Geometry::earthRadiusInCM);
        const double halfWidth = halfHeight / std::cos(Geometry::degreesToRadians(49.0));
        const double latitude = 49.0 + halfHeight * unit(random);
        return Point(latitude, 8.4 + halfWidth * unit(random));
    }
    // Uniform in area: the sine of the latitude is uniform.
    const double latitude = radiansToDegrees(std::asin(unit(random)));
    return Point(latitude, std::uniform_real_distribution<double>(-180.0, 180.0)(random));
}

std::vector<Point> randomPoints(Distribution distribution, int count, std::uint64_t streamSeed) {
    Random random(streamSeed);
    std::vector<Point> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.push_back(randomPoint(distribution, random));
    return points;
}

// nanoflann reads our points in place, as 2-d (latitude, longitude) vectors.
struct PointCloud {
    const std::vector<Point>& points;

    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dimension) const {
        return dimension == 0 ? points[i].latitude : points[i].longitude;
    }
    template <typename BOX> bool kdtree_get_bbox(BOX&) const { return false; }
};

using OurTree = CoordinateTree<Geometry::GeoMetirc>;
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, PointCloud>,
                                                   PointCloud, 2>;
// Longitude first. The packing constructor lays the tree out without the
// split algorithm, so rstar and quadratic give the same layout; see README.md.
using BoostPoint = bg::model::point<double, 2, bg::cs::spherical_equatorial<bg::degree>>;
using BoostValue = std::pair<BoostPoint, int>;
using RTree = bgi::rtree<BoostValue, bgi::rstar<16>>;

BoostPoint boostPoint(const Point& point) {
    return BoostPoint(point.longitude, point.latitude);
}

// The points, the queries and the structures built over them. Only one set
// exists at a time, so that the 1e7 structures are built once and never
// share the memory with those of another size.
struct DataSet {
    DataSet(Distribution distribution, int size)
        : distribution(distribution), size(size), points(randomPoints(distribution, size, seed)),
          queries(randomPoints(distribution, queryCount, seed + 1)), cloud{points} {}

    Distribution distribution;
    int size;
    std::vector<Point> points;
    std::vector<Point> queries;
    PointCloud cloud;
    std::unique_ptr<OurTree> ours;
    std::unique_ptr<KdTree> nanoflann;
    std::unique_ptr<RTree> boost;
};

DataSet& dataSet(Distribution distribution, int size) {
    static std::unique_ptr<DataSet> current;
    if (!current || current->distribution != distribution || current->size != size) {
        current.reset();
        current = std::make_unique<DataSet>(distribution, size);
    }
    return *current;
}

// The compared structures: how each is built from the points and asked for
// the index of the point nearest to a position.
struct Ours {
    using Index = OurTree;
    static std::unique_ptr<Index>& slot(DataSet& set) { return set.ours; }
    static std::unique_ptr<Index> build(const DataSet& set) {
        return std::make_unique<Index>(set.points, leafSize);
    }
    // Not inlined, so that callgrind can count a query's instructions.
    __attribute__((noinline)) static int nearest(const Index& index, const Point& query) {
        return index.getNearestNeighbor(query);
    }
};

struct Nanoflann {
    using Index = KdTree;
    static std::unique_ptr<Index>& slot(DataSet& set) { return set.nanoflann; }
    static std::unique_ptr<Index> build(const DataSet& set) {
        return std::make_unique<Index>(2, set.cloud,
                                       nanoflann::KDTreeSingleIndexAdaptorParams(leafSize));
    }
    __attribute__((noinline)) static int nearest(const Index& index, const Point& query) {
        const double position[2] = {query.latitude, query.longitude};
        std::uint32_t nearest = 0;
        double squaredDistance = 0.0;
        index.knnSearch(position, 1, &nearest, &squaredDistance);
        return static_cast<int>(nearest);
    }
};

struct Boost {
    using Index = RTree;
    static std::unique_ptr<Index>& slot(DataSet& set) { return set.boost; }
    // Converting to Boost's point type is part of the build: the application
    // holds its points as Geometry::Point.
    static std::unique_ptr<Index> build(const DataSet& set) {
        std::vector<BoostValue> values;
        values.reserve(set.points.size());
        for (std::size_t i = 0; i < set.points.size(); ++i)
            values.emplace_back(boostPoint(set.points[i]), static_cast<int>(i));
        return std::make_unique<Index>(values);
    }
    static int nearest(const Index& index, const Point& query) {
        BoostValue nearest;
        index.query(bgi::nearest(boostPoint(query), 1), &nearest);
        return nearest.second;
    }
};

template <typename LIBRARY> const typename LIBRARY::Index& builtIndex(DataSet& set) {
    std::unique_ptr<typename LIBRARY::Index>& slot = LIBRARY::slot(set);
    if (!slot)
        slot = LIBRARY::build(set);
    return *slot;
}

template <typename LIBRARY>
void buildBenchmark(benchmark::State& state, Distribution distribution, int size) {
    DataSet& set = dataSet(distribution, size);
    std::unique_ptr<typename LIBRARY::Index>& slot = LIBRARY::slot(set);
    long long held = 0;
    long long peak = 0;
    for (auto _ : state) {
        // The previous build is freed untimed, and before the next one starts.
        state.PauseTiming();
        slot.reset();
        const long long before = heapBytes.load();
        heapPeak = before;
        state.ResumeTiming();
        slot = LIBRARY::build(set);
        held = heapBytes.load() - before;
        peak = heapPeak.load() - before;
    }
    // Bytes a point beyond the points themselves, and the most on the way.
    state.counters["bytesPerPoint"] = static_cast<double>(held) / size;
    state.counters["peakBytesPerPoint"] = static_cast<double>(peak) / size;
}

template <typename LIBRARY>
void queryBenchmark(benchmark::State& state, Distribution distribution, int size) {
    DataSet& set = dataSet(distribution, size);
    const typename LIBRARY::Index& index = builtIndex<LIBRARY>(set);
    std::size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LIBRARY::nearest(index, set.queries[q]));
        if (++q == set.queries.size())
            q = 0;
    }
}

// The first point at the least great-circle distance, as the tree defines it.
int nearestByScan(const std::vector<Point>& points, const Point& query, double& distance) {
    int nearest = 0;
    distance = geoDistanceInCM(query, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = geoDistanceInCM(query, points[i]);
        if (d < distance) {
            distance = d;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

void bruteForceBenchmark(benchmark::State& state, Distribution distribution, int size) {
    DataSet& set = dataSet(distribution, size);
    std::size_t q = 0;
    for (auto _ : state) {
        double distance = 0.0;
        benchmark::DoNotOptimize(nearestByScan(set.points, set.queries[q], distance));
        if (++q == set.queries.size())
            q = 0;
    }
}

// Wrong answers over the whole run; any of ours fails the program.
long long ourWrongAnswers = 0;
long long boostWrongAnswers = 0;
long long checkedQueries = 0;

// Answers of all three structures to the first `sampleSize` queries against
// a scan. Ours must hit the least geoDistanceInCM exactly, being computed by
// the same function. Boost measures by haversine, which differs from the law
// of cosines by rounding of up to centimetres at these distances; it is
// judged by its own formula: no farther than the scan's answer. nanoflann
// answers the Euclidean question in degrees; how often that is not the
// great-circle nearest is counted, not judged.
void checkBenchmark(benchmark::State& state, Distribution distribution, int size, int sampleSize) {
    DataSet& set = dataSet(distribution, size);
    const OurTree& ours = builtIndex<Ours>(set);
    const KdTree& nanoflann = builtIndex<Nanoflann>(set);
    const RTree& boost = builtIndex<Boost>(set);
    for (auto _ : state) {
        std::vector<int> expected(sampleSize);
        std::vector<double> expectedDistance(sampleSize);
        // The scans take nearly all of the time; they share the cores.
        std::atomic<int> next(0);
        std::vector<std::thread> workers;
        const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < threadCount; ++t) {
            workers.emplace_back([&] {
                for (int k = next++; k < sampleSize; k = next++)
                    expected[k] = nearestByScan(set.points, set.queries[k], expectedDistance[k]);
            });
        }
        for (std::thread& worker : workers)
            worker.join();

        const auto isIndex = [&](int i) { return i >= 0 && i < size; };
        int wrong = 0;
        int boostWrong = 0;
        int nanoflannNotNearest = 0;
        for (int k = 0; k < sampleSize; ++k) {
            const Point& query = set.queries[k];
            const int answer = Ours::nearest(ours, query);
            if (!isIndex(answer) ||
                geoDistanceInCM(query, set.points[answer]) != expectedDistance[k]) {
                if (++wrong <= 5) {
                    std::cerr << "Our tree answers " << query << " with point " << answer
                              << ", the nearest is point " << expected[k] << " at "
                              << expectedDistance[k] << " cm\n";
                }
            }

            const int boostAnswer = Boost::nearest(boost, query);
            const BoostPoint q = boostPoint(query);
            if (!isIndex(boostAnswer) ||
                bg::distance(q, boostPoint(set.points[boostAnswer])) >
                    bg::distance(q, boostPoint(set.points[expected[k]])) * (1.0 + 1e-12)) {
                if (++boostWrong <= 5) {
                    std::cerr << "Boost answers " << query << " with point " << boostAnswer
                              << ", the nearest is point " << expected[k] << "\n";
                }
            }

            const int nanoflannAnswer = Nanoflann::nearest(nanoflann, query);
            if (!isIndex(nanoflannAnswer) ||
                geoDistanceInCM(query, set.points[nanoflannAnswer]) != expectedDistance[k])
                ++nanoflannNotNearest;
        }
        ourWrongAnswers += wrong;
        boostWrongAnswers += boostWrong;
        checkedQueries += sampleSize;
        state.counters["checked"] = sampleSize;
        state.counters["wrong"] = wrong;
        state.counters["boostWrong"] = boostWrong;
        state.counters["nanoflannNotNearest"] = nanoflannNotNearest;
    }
}

struct Size {
    int points;
    int buildIterations;
    int bruteForceQueries;
    int checkedQueries;
};

// Few build repetitions and scans where each takes seconds.
constexpr Size sizes[] = {
    {100000, 20, 200, 1000},
    {1000000, 5, 20, 200},
    {10000000, 2, 2, 50},
};

template <typename LIBRARY>
void registerLibrary(const std::string& name, Distribution distribution, const Size& size) {
    const std::string suffix =
        "/" + name + "/" + distributionName(distribution) + "/" + std::to_string(size.points);
    benchmark::RegisterBenchmark(("build" + suffix).c_str(), buildBenchmark<LIBRARY>, distribution,
                                 size.points)
        ->Iterations(size.buildIterations)
        ->Unit(benchmark::kMillisecond);
    // The median of three runs, as the machine is shared with other work.
    benchmark::RegisterBenchmark(("query" + suffix).c_str(), queryBenchmark<LIBRARY>, distribution,
                                 size.points)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

void registerBenchmarks() {
    for (Distribution distribution : {Distribution::City, Distribution::Sphere}) {
        for (const Size& size : sizes) {
            registerLibrary<Ours>("ours", distribution, size);
            registerLibrary<Nanoflann>("nanoflann", distribution, size);
            registerLibrary<Boost>("boost", distribution, size);
            const std::string suffix = std::string("/") + distributionName(distribution) + "/" +
                                       std::to_string(size.points);
            benchmark::RegisterBenchmark(("query/brute" + suffix).c_str(), bruteForceBenchmark,
                                         distribution, size.points)
                ->Iterations(size.bruteForceQueries)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("check" + suffix).c_str(), checkBenchmark, distribution,
                                         size.points, size.checkedQueries)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    checkAsserts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (checkedQueries == 0)
        std::cout << "No correctness check ran." << std::endl;
    if (boostWrongAnswers > 0) {
        std::cout << "WARNING: Boost's R-tree answered " << boostWrongAnswers << " of "
                  << checkedQueries << " checked queries with a point that is not the nearest."
                  << std::endl;
    }
    if (ourWrongAnswers > 0) {
        std::cout << "FAILED: the coordinate tree answered " << ourWrongAnswers << " of "
                  << checkedQueries << " checked queries with a point that is not the nearest."
                  << std::endl;
        return 1;
    }
    return 0;
}
