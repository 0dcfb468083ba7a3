#include "Import/OSMImport.h"
#include "Utilities/ParallelFor.h"

#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/CarProfile.h"
#include "Import/NodeIdSet.h"
#include "Utilities/String.h"

#include <osmium/io/any_input.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/thread/pool.hpp>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Import {

namespace {

// A routable way's node ids are refs[firstRef .. next way's firstRef - 1].
struct RoutableWay {
    std::uint64_t firstRef;
    double speedInKmh;
    bool forward;
    bool backward;
};

struct WayTable {
    std::vector<RoutableWay> ways;
    std::vector<std::int64_t> refs;
    NodeIdSet nodeIds;
};

void addWay(const osmium::Way& way, WayTable& table, OSMImportReport& report) {
    ++report.waysRead;
    const CarAccess access = carAccess(way.tags());
    if (!access.routable)
        return;
    table.ways.push_back({table.refs.size(), access.speedInKmh, access.forward, access.backward});
    for (const osmium::NodeRef& node : way.nodes()) {
        table.refs.push_back(node.ref());
        table.nodeIds.insert(node.ref());
    }
}

void finishWays(WayTable& table, OSMImportReport& report) {
    report.routableWays = table.ways.size();
    table.ways.push_back({table.refs.size(), 0.0, false, false});
    table.nodeIds.freeze();
}

// Runs work(first, last) over [0, count) in `threads` shares at once.
template <typename Work> void inShares(std::size_t count, int threads, Work work) {
    Parallel::forEachShare(count, std::min<std::size_t>(threads, count / 4096), work);
}

// Sizes `values` to `count` elements. A fresh array of hundreds of
// megabytes costs more in page faults, one at a time in the thread that
// first writes each page, than in writing: its pages are made resident
// first, by several threads at once. (Where the kernel lacks
// MADV_POPULATE_WRITE, the faults stay as they were.)
template <typename T> void resizeResident(std::vector<T>& values, std::size_t count, int threads) {
    values.reserve(count);
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    const auto first =
        (reinterpret_cast<std::uintptr_t>(values.data() + values.size()) + page - 1) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(values.data() + count) & ~(page - 1);
    if (last > first + (std::uintptr_t{64} << 20)) {
        const std::size_t pages = (last - first) / page;
        inShares(pages, threads, [&](std::size_t firstPage, std::size_t lastPage) {
            ::madvise(reinterpret_cast<void*>(first + firstPage * page),
                      (lastPage - firstPage) * page, MADV_POPULATE_WRITE);
        });
    }
#endif
    values.resize(count);
}

// Positions of the nodes in `nodeIds` by rank; `found[rank]` says whether
// the file had the node.
struct Positions {
    std::vector<Geometry::Point> points;
    std::vector<std::uint8_t> found;

    Positions(std::size_t count, int threads) : found(count, 0) {
        resizeResident(points, count, threads);
    }

    void place(const NodeIdSet& nodeIds, std::int64_t id, const osmium::Location& location) {
        const std::uint32_t rank = nodeIds.find(id);
        if (rank == NodeIdSet::notFound || !location.valid())
            return;
        points[rank] = Geometry::Point(location.lat(), location.lon());
        found[rank] = 1;
    }
};

// Reads the objects of the given kinds and hands each buffer to `handle`.
template <typename Handle>
void readFile(const osmium::io::File& file, osmium::thread::Pool& pool,
              const OSMImportOptions& options, OSMImportProgress progress,
              osmium::osm_entity_bits::type kinds, Handle handle) {
    osmium::io::Reader reader{file, pool, kinds, osmium::io::read_meta::no};
    while (osmium::memory::Buffer buffer = reader.read()) {
        handle(buffer);
        if (options.progress) {
            progress.bytesRead = reader.offset();
            progress.fileSize = reader.file_size();
            options.progress(progress);
        }
    }
    reader.close();
}

// Once: the ways and every node's position, kept until the ways have named
// the nodes they use.
Positions readOnce(const osmium::io::File& file, std::uint64_t fileBytes,
                   osmium::thread::Pool& pool, const OSMImportOptions& options, WayTable& table,
                   OSMImportReport& report) {
    std::vector<std::int64_t> nodeIds;
    std::vector<osmium::Location> locations;
    // A node takes about two bytes of a file or more (PBF, compressed), a
    // way's reference about one: room for that many (up to 2^26) costs
    // address space only, and spares copying while the arrays grow.
    const std::size_t room = std::min<std::uint64_t>(fileBytes, std::uint64_t{1} << 26);
    nodeIds.reserve(room / 2);
    locations.reserve(room / 2);
    table.refs.reserve(room);
    readFile(file, pool, options, OSMImportProgress{1, 1, 0, 0},
             osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
             [&](const osmium::memory::Buffer& buffer) {
                 for (const osmium::OSMObject& object : buffer.select<osmium::OSMObject>()) {
                     if (object.type() == osmium::item_type::node) {
                         const auto& node = static_cast<const osmium::Node&>(object);
                         nodeIds.push_back(node.id());
                         locations.push_back(node.location());
                     } else if (object.type() == osmium::item_type::way) {
                         addWay(static_cast<const osmium::Way&>(object), table, report);
                     }
                 }
             });
    finishWays(table, report);
    report.nodesRead = nodeIds.size();
    Positions positions(table.nodeIds.size(), pool.num_threads());
    inShares(nodeIds.size(), pool.num_threads(), [&](std::size_t first, std::size_t last) {
        for (std::size_t n = first; n < last; ++n)
            positions.place(table.nodeIds, nodeIds[n], locations[n]);
    });
    return positions;
}

// Twice: first the ways, then the positions of only the nodes they use.
Positions readTwice(const osmium::io::File& file, osmium::thread::Pool& pool,
                    const OSMImportOptions& options, WayTable& table, OSMImportReport& report) {
    readFile(file, pool, options, OSMImportProgress{1, 2, 0, 0}, osmium::osm_entity_bits::way,
             [&](const osmium::memory::Buffer& buffer) {
                 for (const osmium::Way& way : buffer.select<osmium::Way>())
                     addWay(way, table, report);
             });
    finishWays(table, report);
    Positions positions(table.nodeIds.size(), pool.num_threads());
    if (report.routableWays == 0)
        return positions;
    readFile(file, pool, options, OSMImportProgress{2, 2, 0, 0}, osmium::osm_entity_bits::node,
             [&](const osmium::memory::Buffer& buffer) {
                 for (const osmium::Node& node : buffer.select<osmium::Node>()) {
                     ++report.nodesRead;
                     positions.place(table.nodeIds, node.id(), node.location());
                 }
             });
    return positions;
}

std::uint32_t clampToUint32(long value) {
    return value > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// Writes the arcs of ways [firstWay, lastWay) from `arcs` on and returns
// their number. `nodeOfRank` maps a rank to its node id, or to notFound for
// a missing node.
std::size_t writeArcs(const WayTable& table, const std::vector<std::uint32_t>& nodeOfRank,
                      const std::vector<Geometry::Point>& positions, std::size_t firstWay,
                      std::size_t lastWay, Graph::ArcList::Arc* arcs,
                      std::uint64_t& skippedSegments) {
    Graph::ArcList::Arc* const first = arcs;
    for (std::size_t w = firstWay; w < lastWay; ++w) {
        const RoutableWay& way = table.ways[w];
        const std::uint64_t endRef = table.ways[w + 1].firstRef;
        if (way.firstRef == endRef)
            continue;
        std::uint32_t b = nodeOfRank[table.nodeIds.find(table.refs[way.firstRef])];
        for (std::uint64_t r = way.firstRef + 1; r < endRef; ++r) {
            const std::uint32_t a = b;
            b = nodeOfRank[table.nodeIds.find(table.refs[r])];
            if (a == NodeIdSet::notFound || b == NodeIdSet::notFound) {
                ++skippedSegments;
                continue;
            }
            // Two nodes at one position still count 1 cm apart: no arc weighs nothing.
            const std::uint32_t lengthInCm = clampToUint32(std::max(
                1L, std::lround(Geometry::haversineDistanceInCm(positions[a], positions[b]))));
            const std::uint32_t travelTimeInMs = Import::travelTimeInMs(lengthInCm, way.speedInKmh);
            if (way.forward)
                *arcs++ = {a, b, lengthInCm, travelTimeInMs};
            if (way.backward)
                *arcs++ = {b, a, lengthInCm, travelTimeInMs};
        }
    }
    return static_cast<std::size_t>(arcs - first);
}

// The haversine distances dominate once the file is read: the ways are
// split into shares of about equal numbers of segments, one per thread, each
// writing into its own range of the arcs.
void buildArcs(const WayTable& table, const std::vector<std::uint32_t>& nodeOfRank,
               const std::vector<Geometry::Point>& positions, int threads, Graph::ArcList& arcList,
               OSMImportReport& report) {
    const std::size_t wayCount = table.ways.size() - 1;
    // Each share's first way and first arc, counted as if no segment were
    // skipped.
    std::vector<std::size_t> shareFirstWay{0};
    std::vector<std::size_t> shareFirstArc{0};
    const std::uint64_t segmentsPerShare =
        table.refs.size() / static_cast<std::uint64_t>(std::max(1, threads)) + 1;
    std::size_t arcs = 0;
    std::uint64_t segmentsInShare = 0;
    for (std::size_t w = 0; w < wayCount; ++w) {
        const std::uint64_t refs = table.ways[w + 1].firstRef - table.ways[w].firstRef;
        const std::uint64_t segments = refs == 0 ? 0 : refs - 1;
        arcs +=
            segments * (std::size_t{table.ways[w].forward} + std::size_t{table.ways[w].backward});
        segmentsInShare += segments;
        if (segmentsInShare >= segmentsPerShare || w + 1 == wayCount) {
            shareFirstWay.push_back(w + 1);
            shareFirstArc.push_back(arcs);
            segmentsInShare = 0;
        }
    }
    resizeResident(arcList.arcs, arcs, threads);

    const std::size_t shares = shareFirstWay.size() - 1;
    std::vector<std::uint64_t> skipped(shares, 0);
    std::vector<std::size_t> written(shares, 0);
    auto share = [&](std::size_t s) {
        written[s] = writeArcs(table, nodeOfRank, positions, shareFirstWay[s], shareFirstWay[s + 1],
                               arcList.arcs.data() + shareFirstArc[s], skipped[s]);
    };
    Parallel::forEachIndex(
        shares, [&](unsigned, std::size_t s) { share(s); }, static_cast<unsigned>(shares), 1);

    // Skipped segments leave gaps at the end of their share.
    std::size_t kept = 0;
    for (std::size_t s = 0; s < shares; ++s) {
        if (kept != shareFirstArc[s])
            std::copy(arcList.arcs.begin() + shareFirstArc[s],
                      arcList.arcs.begin() + shareFirstArc[s] + written[s],
                      arcList.arcs.begin() + kept);
        kept += written[s];
        report.skippedSegments += skipped[s];
    }
    arcList.arcs.resize(kept);
}

// A message of the reader may quote the file's bytes; it stays one line and
// cannot drive the terminal.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return String::printable(text);
}

} // namespace

bool importOSM(const std::string& fileName, Graph::ArcList& arcList, std::string& error,
               const OSMImportOptions& options, OSMImportReport* report) {
    OSMImportReport counts;
    try {
        const osmium::io::File file{fileName};
        osmium::thread::Pool pool{options.threads};

        WayTable table;
        struct stat status {};
        const bool once = ::stat(fileName.c_str(), &status) != 0 ||
                          static_cast<std::uint64_t>(status.st_size) <= options.maxBytesToReadOnce;
        Positions read = once ? readOnce(file, static_cast<std::uint64_t>(status.st_size), pool,
                                         options, table, counts)
                              : readTwice(file, pool, options, table, counts);
        if (counts.routableWays == 0) {
            error = fileName + ": no routable way for cars among its " +
                    std::to_string(counts.waysRead) + " ways";
            return false;
        }
        std::vector<Geometry::Point>& positions = read.points;
        const std::vector<std::uint8_t>& found = read.found;

        // Nodes the file lacks get no id; the others keep their order.
        std::vector<std::uint32_t> nodeOfRank(positions.size());
        std::uint32_t nodes = 0;
        for (std::size_t rank = 0; rank < positions.size(); ++rank) {
            if (!found[rank]) {
                nodeOfRank[rank] = NodeIdSet::notFound;
                continue;
            }
            positions[nodes] = positions[rank];
            nodeOfRank[rank] = nodes++;
        }
        counts.missingNodes = positions.size() - nodes;
        positions.resize(nodes);
        if (nodes == 0) {
            error = fileName + ": none of the " + std::to_string(table.nodeIds.size()) +
                    " nodes of its routable ways is in the file";
            return false;
        }

        Graph::ArcList result;
        buildArcs(table, nodeOfRank, positions, pool.num_threads(), result, counts);
        result.positions = std::move(positions);
        arcList = std::move(result);
    } catch (const std::exception& exception) {
        error = fileName + ": " + oneLine(exception.what());
        return false;
    }
    if (report != nullptr)
        *report = counts;
    return true;
}

} // namespace Import
