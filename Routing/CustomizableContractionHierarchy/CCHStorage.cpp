/*
 * Keeps a hierarchy's topology in the graph file, so that it need not be computed at each start.
 * Storing writes a header with the graph's fingerprint beside the four arrays; loading checks
 * version, fingerprint and array structure in that order before it hands out views into the file.
 * loadOrBuildCCHTopology ties the two together: it tries the load, otherwise orders and eliminates
 * the graph, then stores the result for the next run. Neither a refused load nor a failed store
 * stops it; both are only logged.
 */
#include "Routing/CustomizableContractionHierarchy/CCHStorage.h"

#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"
#include "Routing/StoredSections.h"
#include "Utilities/Assert.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace Routing {
namespace {

// Must change whenever the header or the arrays change their layout or meaning, as a load has no
// other sign of that.
constexpr std::uint32_t storageVersion = 1;

// Written to the file byte for byte and read back in place, so the order and widths of the fields
// are the file format. The four 32-bit fields put the checksum at offset 16, with no padding
// before it.
struct Header {
    std::uint32_t version;
    std::uint32_t numNodes;
    std::uint32_t numArcs;
    std::uint32_t numHierarchyArcs;
    std::uint64_t checksum;
};

// Later code indexes by these arrays without further checks, so each value is bounded here before
// it is used as an index itself.
bool consistent(const CCHTopology::Views& views, std::uint32_t n) {
    if (views.rankOfNode.size() != n || views.nodeOfRank.size() != n ||
        views.upFirst.size() != std::size_t{n} + 1 || views.upFirst[0] != 0 ||
        views.upFirst[n] != views.upHead.size())
        return false;
    // With both sizes equal to n, this proves a permutation: if two nodes shared rank 3,
    // nodeOfRank[3] could match only one of them.
    for (std::uint32_t v = 0; v < n; ++v)
        if (views.rankOfNode[v] >= n || views.nodeOfRank[views.rankOfNode[v]] != v)
            return false;
    for (std::uint32_t r = 0; r < n; ++r) {
        // The upper bound matters although the last offset is known to fit: in {0, 9, 4} with four
        // heads, the first range would run past the end before the descent from 9 to 4 is seen.
        if (views.upFirst[r] > views.upFirst[r + 1] || views.upFirst[r + 1] > views.upHead.size())
            return false;
        // Starting from the rank itself makes the first head lie above it, and the strict
        // comparison also rejects duplicates: for rank 2, heads 3, 5, 5 fail at the second 5.
        std::uint32_t previous = r;
        for (std::uint32_t a = views.upFirst[r]; a < views.upFirst[r + 1]; ++a) {
            if (views.upHead[a] <= previous || views.upHead[a] >= n)
                return false;
            previous = views.upHead[a];
        }
    }
    return true;
}

} // namespace

bool storeCCHTopology(const std::string& path, const Graph::RoadGraph& graph,
                      const CCHTopology& topology, std::string& error) {
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    ORVANE_ASSERT(topology.graph() == fingerprint,
                  "a topology of another graph is stored in " << path);
    const Header header{storageVersion, fingerprint.numNodes, fingerprint.numArcs,
                        topology.numArcs(), fingerprint.checksum};
    const auto& arrays = topology.arrays();
    // The header section points at the local above, which must therefore live until the sections
    // are written.
    std::vector<Graph::GraphFileSection> sections = {
        {"cch.header", &header, sizeof(Header), sizeof(Header)},
        Graph::GraphFileSection::of("cch.rankOfNode", arrays.rankOfNode),
        Graph::GraphFileSection::of("cch.nodeOfRank", arrays.nodeOfRank),
        Graph::GraphFileSection::of("cch.upFirst", arrays.upFirst),
        Graph::GraphFileSection::of("cch.upHead", arrays.upHead)};
    return replaceStoredSections(path, graph, "cch.", std::move(sections), error);
}

CCHTopologyLoad loadCCHTopology(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                                CCHTopology& topology, std::string& error) {
    // No topology in the file is an ordinary case, so the error text stays untouched.
    if (file.findSection("cch.header") == nullptr)
        return CCHTopologyLoad::Absent;
    const std::string where =
        file.path() + ": the customizable contraction hierarchy's topology (cch.header)";
    ArrayView<Header> headers;
    if (!file.section("cch.header", headers, error) || headers.size() != 1) {
        error = where + " has no readable header";
        return CCHTopologyLoad::Refused;
    }
    const Header& header = headers[0];
    // Checked before the other fields, which another version may lay out differently.
    if (header.version != storageVersion) {
        error = where + " is of version " + std::to_string(header.version) + ", not " +
                std::to_string(storageVersion) + "; it needs to be built again";
        return CCHTopologyLoad::Refused;
    }
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    if (header.numNodes != fingerprint.numNodes || header.numArcs != fingerprint.numArcs ||
        header.checksum != fingerprint.checksum) {
        error = where + " was built for another graph than this one";
        return CCHTopologyLoad::Refused;
    }
    CCHTopology::Views views;
    if (!file.section("cch.rankOfNode", views.rankOfNode, error) ||
        !file.section("cch.nodeOfRank", views.nodeOfRank, error) ||
        !file.section("cch.upFirst", views.upFirst, error) ||
        !file.section("cch.upHead", views.upHead, error))
        return CCHTopologyLoad::Refused;
    // The sizes are held against the graph's node count and the header's arc count, so sections
    // that do not belong together are refused.
    if (!consistent(views, fingerprint.numNodes) ||
        views.upHead.size() != header.numHierarchyArcs) {
        error = where + " has arrays that do not fit together";
        return CCHTopologyLoad::Refused;
    }
    // The views point into the file's memory, so its storage is passed along with them. The
    // caller's topology is assigned only here; a refused load leaves it as it was.
    topology = CCHTopology(fingerprint, views, file.storage());
    return CCHTopologyLoad::Loaded;
}

CCHTopology loadOrBuildCCHTopology(const Graph::RoadGraph& graph, const Graph::GraphFile* file,
                                   std::ostream& log, const std::function<void(double)>& ordered) {
    CCHTopology topology;
    std::string error;
    // Without a file the load counts as absent, which leads straight to building, with no message
    // about a refusal.
    const CCHTopologyLoad load =
        file != nullptr ? loadCCHTopology(*file, graph, topology, error) : CCHTopologyLoad::Absent;
    if (load == CCHTopologyLoad::Loaded) {
        log << "Customizable contraction hierarchy topology read from " << file->path() << "."
            << std::endl;
        return topology;
    }
    if (load == CCHTopologyLoad::Refused)
        log << "Ignoring a stored topology: " << error << "." << std::endl;
    // The time reported covers ordering and elimination together, but not the storing below.
    const auto start = std::chrono::steady_clock::now();
    NestedDissectionOptions options;
    options.progress = &log;
    options.ordered = ordered;
    topology = buildCCHTopology(graph, nestedDissectionOrder(graph, options));
    char line[160];
    std::snprintf(line, sizeof line,
                  "Customizable contraction hierarchy topology: nodes ordered and eliminated in "
                  "%.1f s, %u arcs.",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  topology.numArcs());
    log << line << std::endl;
    if (file == nullptr)
        return topology;
    // A failure costs only the next run's time: the topology just built is returned all the same.
    if (storeCCHTopology(file->path(), graph, topology, error))
        log << "Customizable contraction hierarchy topology stored in " << file->path() << "."
            << std::endl;
    else
        log << "Could not store the topology: " << error << "." << std::endl;
    return topology;
}

} // namespace Routing
