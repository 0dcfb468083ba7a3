#include "Import/OSMImport.h"

#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/CarProfile.h"
#include "Import/NodeIdSet.h"

#include <osmium/io/any_input.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/thread/pool.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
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

void reportProgress(const OSMImportOptions& options, int pass, const osmium::io::Reader& reader) {
    if (options.progress)
        options.progress(OSMImportProgress{pass, 2, reader.offset(), reader.file_size()});
}

void readWays(const osmium::io::File& file, osmium::thread::Pool& pool,
              const OSMImportOptions& options, WayTable& table, OSMImportReport& report) {
    osmium::io::Reader reader{file, pool, osmium::osm_entity_bits::way, osmium::io::read_meta::no};
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Way& way : buffer.select<osmium::Way>()) {
            ++report.waysRead;
            const CarAccess access = carAccess(way.tags());
            if (!access.routable)
                continue;
            table.ways.push_back(
                {table.refs.size(), access.speedInKmh, access.forward, access.backward});
            for (const osmium::NodeRef& node : way.nodes()) {
                table.refs.push_back(node.ref());
                table.nodeIds.insert(node.ref());
            }
        }
        reportProgress(options, 1, reader);
    }
    reader.close();
    report.routableWays = table.ways.size();
    table.ways.push_back({table.refs.size(), 0.0, false, false});
    table.nodeIds.freeze();
}

// Positions of the nodes in `table.nodeIds` by rank; `found[rank]` says
// whether the file had the node.
void readPositions(const osmium::io::File& file, osmium::thread::Pool& pool,
                   const OSMImportOptions& options, const NodeIdSet& nodeIds,
                   std::vector<Geometry::Point>& positions, std::vector<std::uint8_t>& found,
                   OSMImportReport& report) {
    positions.assign(nodeIds.size(), Geometry::Point());
    found.assign(nodeIds.size(), 0);
    osmium::io::Reader reader{file, pool, osmium::osm_entity_bits::node, osmium::io::read_meta::no};
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Node& node : buffer.select<osmium::Node>()) {
            ++report.nodesRead;
            const std::uint32_t rank = nodeIds.find(node.id());
            if (rank == NodeIdSet::notFound || !node.location().valid())
                continue;
            positions[rank] = Geometry::Point(node.location().lat(), node.location().lon());
            found[rank] = 1;
        }
        reportProgress(options, 2, reader);
    }
    reader.close();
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
        for (std::uint64_t r = way.firstRef; r + 1 < endRef; ++r) {
            const std::uint32_t a = nodeOfRank[table.nodeIds.find(table.refs[r])];
            const std::uint32_t b = nodeOfRank[table.nodeIds.find(table.refs[r + 1])];
            if (a == NodeIdSet::notFound || b == NodeIdSet::notFound) {
                ++skippedSegments;
                continue;
            }
            const std::uint32_t lengthInCm = clampToUint32(
                std::lround(Geometry::haversineDistanceInCm(positions[a], positions[b])));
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
    arcList.arcs.resize(arcs);

    const std::size_t shares = shareFirstWay.size() - 1;
    std::vector<std::uint64_t> skipped(shares, 0);
    std::vector<std::size_t> written(shares, 0);
    auto share = [&](std::size_t s) {
        written[s] = writeArcs(table, nodeOfRank, positions, shareFirstWay[s], shareFirstWay[s + 1],
                               arcList.arcs.data() + shareFirstArc[s], skipped[s]);
    };
    std::vector<std::thread> workers;
    for (std::size_t s = 1; s < shares; ++s)
        workers.emplace_back(share, s);
    if (shares > 0)
        share(0);
    for (std::thread& worker : workers)
        worker.join();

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

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

bool importOSM(const std::string& fileName, Graph::ArcList& arcList, std::string& error,
               const OSMImportOptions& options, OSMImportReport* report) {
    OSMImportReport counts;
    try {
        const osmium::io::File file{fileName};
        osmium::thread::Pool pool{options.threads};

        WayTable table;
        readWays(file, pool, options, table, counts);
        if (counts.routableWays == 0) {
            error = fileName + ": no routable way for cars among its " +
                    std::to_string(counts.waysRead) + " ways";
            return false;
        }

        std::vector<Geometry::Point> positions;
        std::vector<std::uint8_t> found;
        readPositions(file, pool, options, table.nodeIds, positions, found, counts);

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
