// Graph files, foreign or damaged. The first byte chooses: bit 0 clear, the
// rest is the whole file; set, the rest damages a valid file with a stored
// contraction hierarchy (4 bytes each: an operation, two bytes of position
// and a value), whose header checksum is then made right again, and with
// bit 1 set every section's checksum too, as a faulty writer would leave
// them, so that the checks of the content are reached. A refused file is
// named in a one-line error. An opened one has arrays of the sizes its
// counts say, lying in the mapping, and can be used: the coordinate tree
// builds and snaps, Dijkstra, A* and bidirectional Dijkstra agree on every
// distance between a few nodes and their paths add up to it; its stored
// hierarchy (with a core of half the nodes, so that its core is damaged
// too) is either refused in one line or queried without a fault to a route
// that adds up and is no shorter than Dijkstra's, and PHAST over it gives
// no node a distance shorter than Dijkstra's. A file damaged but
// not resealed that passes every check holds the graph that was written.
#include "FuzzCheck.h"

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Routing/AStar.h"
#include "Routing/BidirectionalDijkstra.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/ContractionHierarchy/PHAST.h"
#include "Routing/Dijkstra.h"

#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

const std::string& path() {
    // Never destroyed, so that the clean-up at exit can still use it.
    static const std::string& name =
        *new std::string("/tmp/orvane-fuzz-graph-file-" + std::to_string(::getpid()));
    static const bool cleanUp = std::atexit([] { ::unlink(name.c_str()); }) == 0;
    (void)cleanUp;
    return name;
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
}

// A 4 x 3 grid of two-way streets with one one-way street, built as an
// import builds it.
Graph::RoadGraph grid() {
    Graph::ArcList arcs;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            arcs.positions.emplace_back(43.73 + row * 0.001, 7.42 + column * 0.0013);
    const auto street = [&](std::uint32_t a, std::uint32_t b, std::uint32_t time, bool twoWay) {
        arcs.arcs.push_back({a, b, 100 + 7 * a + b, time});
        if (twoWay)
            arcs.arcs.push_back({b, a, 100 + 7 * a + b, time + 3});
    };
    for (std::uint32_t v = 0; v < 12; ++v) {
        if (v % 4 != 3)
            street(v, v + 1, 10 + v, v != 5);
        if (v < 8)
            street(v, v + 4, 30 - v, true);
    }
    return Graph::buildRoadGraph(std::move(arcs));
}

const Graph::RoadGraph& writtenGraph() {
    static const Graph::RoadGraph graph = grid();
    return graph;
}

const std::string& validFile() {
    static const std::string bytes = [] {
        Routing::ContractionOptions options;
        options.coreShare = 0.5;
        options.coreDegree = 1;
        const Routing::ContractionHierarchy hierarchy =
            Routing::buildContractionHierarchy(writtenGraph(), Graph::Metric::TravelTime, options);
        FUZZ_REQUIRE(hierarchy.coreSize() != 0, "no core in the fuzzed file's hierarchy");
        std::string error;
        FUZZ_REQUIRE(
            Routing::writeGraphFileWithHierarchies(path(), writtenGraph(), {&hierarchy}, {}, error),
            error);
        return readFile(path());
    }();
    return bytes;
}

std::uint32_t word(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint64_t doubleWord(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// The checksums as the writer computes them: XXH3-64 of each section (its
// table entry: offset at byte 32, size at 40, checksum at 56 of 64), and of
// the 64-byte header with its checksum field (bytes 32..39) zero followed by
// the section table (the count at bytes 12..15).
void fixChecksums(std::string& bytes, bool sectionsToo) {
    if (bytes.size() < 64)
        return;
    const std::uint32_t sections = word(bytes, 12);
    if (sections > 4096 || 64 + std::uint64_t(sections) * 64 > bytes.size())
        return;
    for (std::uint32_t s = 0; sectionsToo && s < sections; ++s) {
        const std::size_t entry = 64 + std::size_t(s) * 64;
        const std::uint64_t offset = doubleWord(bytes, entry + 32);
        const std::uint64_t size = doubleWord(bytes, entry + 40);
        if (offset > bytes.size() || size > bytes.size() - offset)
            continue;
        const char nothing = 0;
        const std::uint64_t checksum =
            XXH3_64bits(size == 0 ? &nothing : bytes.data() + offset, size);
        std::memcpy(&bytes[entry + 56], &checksum, 8);
    }
    std::string covered = bytes.substr(0, 64 + std::size_t(sections) * 64);
    std::memset(&covered[32], 0, 8);
    const std::uint64_t checksum = XXH3_64bits(covered.data(), covered.size());
    std::memcpy(&bytes[32], &checksum, 8);
}

template <typename T> bool same(ArrayView<T> a, ArrayView<T> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The path is one from `source` to `target` whose weights add up to
// `distance`.
bool addsUp(const Graph::RoadGraph& graph, const Routing::Path& path, std::uint32_t source,
            std::uint32_t target, Routing::Distance distance) {
    if (path.nodes.empty() || path.nodes.front() != source || path.nodes.back() != target ||
        path.nodes.size() != path.arcs.size() + 1)
        return false;
    const ArrayView<std::uint32_t> weights = graph.weights(Graph::Metric::TravelTime);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < path.arcs.size(); ++i) {
        const std::uint32_t arc = path.arcs[i];
        const std::uint32_t tail = path.nodes[i];
        if (arc < graph.firstOut(tail) || arc >= graph.endOut(tail) ||
            graph.head(arc) != path.nodes[i + 1])
            return false;
        sum += weights[arc];
    }
    return sum == distance;
}

// Uses the graph as the server would, and checks the answers agree.
void search(const Graph::GraphFile& file, const Graph::RoadGraph& graph, const std::string& bytes) {
    using Tree = CoordinateTree<Geometry::GeoMetirc>;
    const Tree tree(graph.positions(), 10);
    const std::uint32_t snapped =
        static_cast<std::uint32_t>(tree.getNearestNeighbor(Geometry::Point(43.731, 7.421)));
    FUZZ_REQUIRE(snapped < graph.numNodes(), Fuzz::show(bytes));

    const Graph::Metric metric = Graph::Metric::TravelTime;
    Routing::WorkspaceMemory memory;
    const Routing::Dijkstra dijkstra(graph, metric);
    const Routing::AStar aStar(graph, metric);
    const Routing::BidirectionalDijkstra bidirectional(graph, metric);
    Routing::Dijkstra::Workspace dijkstraSpace(graph, memory);
    Routing::AStar::Workspace aStarSpace(graph, memory);
    Routing::BidirectionalDijkstra::Workspace bidirectionalSpace(graph, memory);

    Routing::ContractionHierarchy hierarchy;
    std::string error;
    const Routing::HierarchyLoad load =
        Routing::loadContractionHierarchy(file, graph, metric, hierarchy, error);
    if (load == Routing::HierarchyLoad::Refused)
        FUZZ_REQUIRE(error.compare(0, path().size() + 2, path() + ": ") == 0 &&
                         error.find('\n') == std::string::npos,
                     Fuzz::show(error));
    std::optional<Routing::ContractionHierarchyQuery> hierarchyQuery;
    std::optional<Routing::ContractionHierarchyQuery::Workspace> hierarchySpace;
    std::optional<Routing::PHAST> phast;
    std::optional<Routing::PHAST::Workspace> phastSpace;
    if (load == Routing::HierarchyLoad::Loaded) {
        FUZZ_REQUIRE(hierarchy.coreFirst() <= graph.numNodes(), Fuzz::show(bytes));
        hierarchyQuery.emplace(graph, hierarchy);
        hierarchySpace.emplace(graph, memory);
        phast.emplace(hierarchy);
        phastSpace.emplace(graph, memory);
    }

    const std::uint32_t n = graph.numNodes();
    for (const std::uint32_t source : {0u, snapped}) {
        if (phast) {
            phast->run(*phastSpace, source);
            dijkstra.runFromSource(dijkstraSpace, source);
            for (std::uint32_t v = 0; v < n; ++v)
                FUZZ_REQUIRE(phast->distance(*phastSpace, v) >=
                                 dijkstra.distanceOf(dijkstraSpace, v),
                             Fuzz::show(bytes));
        }
        for (const std::uint32_t target : {n / 2, n - 1}) {
            const Routing::QueryStatus status = dijkstra.run(dijkstraSpace, source, target);
            const Routing::Distance distance = dijkstra.distance(dijkstraSpace);
            FUZZ_REQUIRE(aStar.run(aStarSpace, source, target) == status &&
                             aStar.distance(aStarSpace) == distance &&
                             bidirectional.run(bidirectionalSpace, source, target) == status &&
                             bidirectional.distance(bidirectionalSpace) == distance,
                         Fuzz::show(bytes));
            if (status == Routing::QueryStatus::Found)
                FUZZ_REQUIRE(
                    addsUp(graph, dijkstra.path(dijkstraSpace), source, target, distance) &&
                        addsUp(graph, aStar.path(aStarSpace), source, target, distance) &&
                        addsUp(graph, bidirectional.path(bidirectionalSpace), source, target,
                               distance),
                    Fuzz::show(bytes));
            if (!hierarchyQuery)
                continue;
            // A hierarchy that passed its checks may still lack a shortcut a
            // faulty writer dropped; what it reports is a real route.
            if (hierarchyQuery->run(*hierarchySpace, source, target) ==
                Routing::QueryStatus::Found) {
                const Routing::Distance found = hierarchyQuery->distance(*hierarchySpace);
                FUZZ_REQUIRE(
                    found >= distance &&
                        addsUp(graph, hierarchyQuery->path(*hierarchySpace), source, target, found),
                    Fuzz::show(bytes));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool damageValid = data[0] & 1;
    const bool resealed = damageValid && (data[0] & 2);
    static const std::uint32_t values[] = {0,          1,          0xFFFFFFFFu, 0xFFFFFFF0u,
                                           0x7FFFFFFF, 0x80000000, 12,          3};
    std::string bytes;
    if (!damageValid) {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        bytes = validFile();
        for (std::size_t i = 1; i + 4 <= size; i += 4) {
            const std::size_t at = (data[i + 1] | data[i + 2] << 8) % (bytes.size() + 1);
            switch (data[i] % 4) {
            case 0:
                if (at < bytes.size())
                    bytes[at] = static_cast<char>(bytes[at] ^ data[i + 3]);
                break;
            case 1:
                bytes.resize(at);
                break;
            case 2:
                bytes.insert(at, 1, static_cast<char>(data[i + 3]));
                break;
            default:
                // A whole entry of an array set to a telling value.
                if (at + 4 <= bytes.size())
                    std::memcpy(&bytes[at / 4 * 4], &values[data[i + 3] % 8], 4);
            }
        }
        fixChecksums(bytes, resealed);
    }
    writeFile(path(), bytes);

    std::string error;
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path(), error);
    if (!file) {
        FUZZ_REQUIRE(error.compare(0, path().size() + 2, path() + ": ") == 0 &&
                         error.find('\n') == std::string::npos,
                     Fuzz::show(error));
        return 0;
    }
    const std::uint64_t nodes = file->numNodes();
    const std::uint64_t arcs = file->numArcs();
    const Graph::RoadGraph graph = file->graph();
    const Graph::RoadGraph::Views& views = graph.arrays();
    FUZZ_REQUIRE(views.firstOut.size() == nodes + 1 && views.reverseFirstOut.size() == nodes + 1 &&
                     views.head.size() == arcs && views.lengthInCm.size() == arcs &&
                     views.travelTimeInMs.size() == arcs && views.reverseTail.size() == arcs &&
                     views.reverseArc.size() == arcs && graph.positions().size() == nodes &&
                     nodes > 0,
                 Fuzz::show(bytes));
    FUZZ_REQUIRE(views.firstOut[0] == 0 && views.firstOut[nodes] == arcs, Fuzz::show(bytes));
    for (const Graph::GraphFile::Section& section : file->sections()) {
        const ArrayView<std::byte> stored = file->sectionBytes(section.name);
        FUZZ_REQUIRE(stored.size() == section.bytes &&
                         section.offset + section.bytes <= bytes.size(),
                     Fuzz::show(bytes));
        // Every byte of it can be read (the sanitizer or a fault would stop here).
        std::uint64_t sum = 0;
        for (const std::byte byte : stored)
            sum += static_cast<std::uint8_t>(byte);
        (void)sum;
    }
    search(*file, graph, bytes);
    if (damageValid && !resealed) {
        const Graph::RoadGraph::Views& expected = writtenGraph().arrays();
        FUZZ_REQUIRE(same(views.firstOut, expected.firstOut) && same(views.head, expected.head) &&
                         same(views.lengthInCm, expected.lengthInCm) &&
                         same(views.travelTimeInMs, expected.travelTimeInMs) &&
                         same(views.reverseFirstOut, expected.reverseFirstOut) &&
                         same(views.reverseTail, expected.reverseTail) &&
                         same(views.reverseArc, expected.reverseArc) &&
                         std::memcmp(graph.positions().data(), writtenGraph().positions().data(),
                                     nodes * sizeof(Geometry::Point)) == 0,
                     Fuzz::show(bytes));
    }
    return 0;
}
