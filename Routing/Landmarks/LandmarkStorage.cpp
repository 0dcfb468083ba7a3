/*
 * Keeps landmarks in a graph file, with four sections for each metric: a header, the landmark
 * nodes, and the distances from and to them. Loading checks the header first, then sizes and node
 * ids, and distance values last, since the later checks index by what the earlier ones
 * established. A set that fails is refused with a reason, and loadOrSelectLandmarks() then selects
 * a new one and tries to write it back, so a missing or outdated set costs time but does not stop
 * the start.
 */
#include "Routing/Landmarks/LandmarkStorage.h"

#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"
#include "Routing/StoredSections.h"
#include "Utilities/Assert.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace Routing {
namespace {

// A file with another number here is refused and its landmarks are selected again. It has to
// change with the layout of Header or the order of the arrays, since a reordered array of the same
// size could pass the size checks.
constexpr std::uint32_t storageVersion = 1;

// The first section of stored landmarks.
struct Header {
    std::uint32_t version;
    std::uint32_t metric; // 0 travel time, 1 length
    std::uint32_t count;
    std::uint32_t numNodes;
    std::uint32_t numArcs;
    // Fills the gap before the 8-byte checksum: six fields of 4 bytes put it at offset 24, and the
    // header takes 32 bytes. The struct is written as raw bytes, so without this field there would
    // be padding of no defined value in the file.
    std::uint32_t unused;
    std::uint64_t checksum;
};

std::string sectionName(Graph::Metric metric, const char* array) {
    return metricSectionName("alt", metric, array);
}

// Whether a distance of distances[begin, end) is finite but beyond the
// bound on shortest paths: d - 2^31 < 2^31 - 1 holds for exactly those, a
// test without branches that the compiler vectorizes.
bool beyondBound(const Distance* distances, std::size_t begin, std::size_t end) {
    // The constants in the loop are right for these two values alone.
    static_assert(Graph::maxPathWeight == 0x7fffffffu && infiniteDistance == 0xffffffffu);
    // 0x80000000 becomes 0 and is flagged. 0x7fffffff, still allowed, wraps to 0xffffffff and
    // passes, and infinity becomes 0x7fffffff, just outside the range.
    std::uint32_t beyond = 0;
    for (std::size_t e = begin; e < end; ++e)
        beyond |= static_cast<std::uint32_t>(distances[e] - 0x80000000u) < 0x7fffffffu;
    return beyond != 0;
}

// The first distance of `distances` (node-major, `count` a node) that no
// search can produce: finite but beyond the bound on shortest paths (a bound
// from it could then overflow an A* key), or a landmark's own not 0.
// Returns "" or what is wrong, naming the section.
std::string distancesProblem(ArrayView<Distance> distances, const std::string& name,
                             ArrayView<std::uint32_t> nodes) {
    const std::size_t count = nodes.size();
    // Every start reads these arrays (128 bytes a node for 16 landmarks):
    // parts of a large one side by side; the entry is looked for only once
    // something is wrong.
    const std::size_t shares =
        distances.size() < (std::size_t{16} << 20) ? 1 : std::min(Parallel::defaultThreads(), 8u);
    // One char per share and not vector<bool>, whose elements share bytes that several threads
    // would then write at once.
    std::vector<char> found(shares, 0);
    Parallel::forEachIndex(
        shares,
        [&](unsigned, std::size_t s) {
            // Neighbouring shares compute the same border, so none overlap and no entry is missed:
            // 10 entries in 4 shares are split at 0, 2, 5, 7 and 10.
            found[s] = beyondBound(distances.data(), distances.size() * s / shares,
                                   distances.size() * (s + 1) / shares);
        },
        static_cast<unsigned>(shares), 1);
    const bool beyond = std::find(found.begin(), found.end(), 1) != found.end();
    // Skipped unless a share found something. Scanning from the start names the lowest bad entry,
    // whichever share came upon it.
    for (std::size_t e = 0; beyond && e < distances.size(); ++e) {
        const Distance d = distances[e];
        if (d > Graph::maxPathWeight && d != infiniteDistance)
            return "have distance " + std::to_string(d) + " at " + std::to_string(e) + " of " +
                   name + " (node " + std::to_string(e / count) + ", landmark " +
                   std::to_string(e % count) + "), beyond the bound on shortest paths (" +
                   std::to_string(Graph::maxPathWeight) + ")";
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Indexes by a stored node id, so arraysProblem() must have checked the ids and the array
        // sizes before.
        const Distance d = distances[std::size_t{nodes[i]} * count + i];
        if (d != 0)
            return "have distance " + std::to_string(d) + " from landmark " + std::to_string(i) +
                   " to itself (node " + std::to_string(nodes[i]) + ") in " + name + ", not 0";
    }
    return "";
}

// What is wrong with stored arrays for `count` landmarks of a graph of
// `numNodes` nodes, or "": sizes, nodes and distances, each named by its
// section.
std::string arraysProblem(const Landmarks::Views& views, Graph::Metric metric, std::uint32_t count,
                          std::uint32_t numNodes) {
    if (count == 0)
        return "have none (count 0)";
    const std::string nodesName = sectionName(metric, "nodes");
    if (views.nodes.size() != count)
        return "have " + std::to_string(views.nodes.size()) + " nodes in " + nodesName +
               ", not the header's " + std::to_string(count);
    // Widened before the multiplication, since the product of two 32-bit counts may not fit in 32
    // bits.
    const std::size_t entries = std::size_t{count} * numNodes;
    const std::string distanceNames[2] = {sectionName(metric, "from"), sectionName(metric, "to")};
    const ArrayView<Distance> distances[2] = {views.fromLandmark, views.toLandmark};
    for (int a = 0; a < 2; ++a) {
        if (distances[a].size() != entries)
            return "have " + std::to_string(distances[a].size()) + " distances in " +
                   distanceNames[a] + ", not " + std::to_string(count) + " for each of the " +
                   std::to_string(numNodes) + " nodes";
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (views.nodes[i] >= numNodes)
            return "have node " + std::to_string(views.nodes[i]) + " at " + std::to_string(i) +
                   " of " + nodesName + ", beyond the " + std::to_string(numNodes) + " nodes";
    }
    // Comes last: distancesProblem() relies on the sizes and node ids checked above.
    for (int a = 0; a < 2; ++a) {
        const std::string problem = distancesProblem(distances[a], distanceNames[a], views.nodes);
        if (!problem.empty())
            return problem;
    }
    return "";
}

} // namespace

bool isLandmarkSection(const std::string& name) {
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix without looking through the rest of the name.
    return name.rfind("alt.", 0) == 0;
}

// Each set must have been computed for `graph`, and no two should share a metric, since the
// section names differ only by metric.
bool storeLandmarks(const std::string& path, const Graph::RoadGraph& graph,
                    const std::vector<const Landmarks*>& landmarks, std::string& error) {
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    std::vector<Graph::GraphFileSection> sections;
    // The headers must stay where the sections point until the file is written.
    std::vector<Header> headers;
    // With room for all of them, push_back never moves the headers, and the addresses taken below
    // stay valid.
    headers.reserve(landmarks.size());
    for (const Landmarks* set : landmarks) {
        ORVANE_ASSERT(set->graph() == fingerprint,
                      "landmarks of another graph are stored in " << path);
        const Graph::Metric metric = set->metric();
        headers.push_back(Header{storageVersion, metricCode(metric), set->count(),
                                 fingerprint.numNodes, fingerprint.numArcs, 0,
                                 fingerprint.checksum});
        sections.push_back(Graph::GraphFileSection{sectionName(metric, "header"), &headers.back(),
                                                   sizeof(Header), sizeof(Header)});
        sections.push_back(
            Graph::GraphFileSection::of(sectionName(metric, "nodes"), set->arrays().nodes));
        sections.push_back(
            Graph::GraphFileSection::of(sectionName(metric, "from"), set->arrays().fromLandmark));
        sections.push_back(
            Graph::GraphFileSection::of(sectionName(metric, "to"), set->arrays().toLandmark));
    }
    return replaceStoredSections(path, graph, "alt.", std::move(sections), error);
}

// Absent means that there is no header section, and leaves `error` alone; Refused means that there
// is one but the set cannot be used, with the reason in `error`. `landmarks` is assigned only once
// every check has passed, so otherwise it stays as it was.
LandmarkLoad loadLandmarks(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                           Graph::Metric metric, Landmarks& landmarks, std::string& error) {
    const std::string headerName = sectionName(metric, "header");
    if (file.findSection(headerName) == nullptr)
        return LandmarkLoad::Absent;
    const std::string where =
        file.path() + ": the landmarks for " + Graph::metricName(metric) + " (" + headerName + ")";
    ArrayView<Header> headers;
    // The section is read as an array of Header, of which there must be exactly one.
    if (!file.section(headerName, headers, error) || headers.size() != 1) {
        error = where + " have no readable header";
        return LandmarkLoad::Refused;
    }
    const Header& header = headers[0];
    if (header.version != storageVersion) {
        error = where + " are of version " + std::to_string(header.version) + ", not " +
                std::to_string(storageVersion) + "; they need to be computed again";
        return LandmarkLoad::Refused;
    }
    if (header.metric != metricCode(metric)) {
        error = where + " are tagged with another metric (" + std::to_string(header.metric) + ")";
        return LandmarkLoad::Refused;
    }
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    // Distances hold only for the graph they were computed on. The checksum is compared too,
    // because another graph can have the same numbers of nodes and arcs.
    if (header.numNodes != fingerprint.numNodes || header.numArcs != fingerprint.numArcs ||
        header.checksum != fingerprint.checksum) {
        error =
            where + " were computed for another graph (" +
            describeGraph(header.numNodes, header.numArcs, header.checksum) + ") than this one (" +
            describeGraph(fingerprint.numNodes, fingerprint.numArcs, fingerprint.checksum) + ")";
        return LandmarkLoad::Refused;
    }
    Landmarks::Views views;
    // Stops at the first section that fails and passes its error on as it is.
    if (!file.section(sectionName(metric, "nodes"), views.nodes, error) ||
        !file.section(sectionName(metric, "from"), views.fromLandmark, error) ||
        !file.section(sectionName(metric, "to"), views.toLandmark, error))
        return LandmarkLoad::Refused;
    const std::string problem = arraysProblem(views, metric, header.count, fingerprint.numNodes);
    if (!problem.empty()) {
        error = where + " " + problem;
        return LandmarkLoad::Refused;
    }
    // The views do not own the arrays they show, so the file's storage is handed over with them.
    landmarks = Landmarks(metric, fingerprint, views, file.storage());
    return LandmarkLoad::Loaded;
}

// Returns two sets, travel time first and length second, whether read or selected. Trouble with
// the file is only logged.
std::vector<Landmarks> loadOrSelectLandmarks(const Graph::RoadGraph& graph,
                                             const Graph::GraphFile* file, std::ostream& log,
                                             LandmarkOptions options) {
    const Graph::Metric metrics[] = {Graph::Metric::TravelTime, Graph::Metric::Length};
    // Has its full size from the start, so that the two selections can each assign their own
    // element without the vector moving.
    std::vector<Landmarks> landmarks(2);
    bool missing[2] = {true, true};
    for (int m = 0; m < 2; ++m) {
        std::string error;
        const LandmarkLoad load = file != nullptr
                                      ? loadLandmarks(*file, graph, metrics[m], landmarks[m], error)
                                      : LandmarkLoad::Absent;
        if (load == LandmarkLoad::Loaded) {
            missing[m] = false;
            log << "Landmarks for " << Graph::metricName(metrics[m]) << " read from "
                << file->path() << "." << std::endl;
        } else if (load == LandmarkLoad::Refused) {
            log << "Ignoring stored landmarks: " << error << "." << std::endl;
        }
    }
    // One missing set is enough to go on, but only the missing ones are selected.
    if (!missing[0] && !missing[1])
        return landmarks;
    // The options are a copy, so this does not reach the caller's.
    options.progress = &log;
    const auto start = std::chrono::steady_clock::now();
    std::thread second;
    if (missing[1])
        second = std::thread(
            [&] { landmarks[1] = selectLandmarks(graph, Graph::Metric::Length, options); });
    if (missing[0])
        landmarks[0] = selectLandmarks(graph, Graph::Metric::TravelTime, options);
    // The second set may be read only after this, and the time logged below covers both
    // selections.
    if (second.joinable())
        second.join();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    log << "Landmarks selected in " << seconds << " s." << std::endl;
    if (file == nullptr) {
        log << "The landmarks are selected at every start of an imported map; a graph file "
               "(orvane-graph landmarks) keeps them."
            << std::endl;
        return landmarks;
    }
    std::string error;
    // Both sets are passed, including one that was just read from the file. If storing fails, the
    // landmarks in memory are returned all the same, and the next start selects again whatever it
    // cannot load.
    if (storeLandmarks(file->path(), graph, {&landmarks[0], &landmarks[1]}, error))
        log << "Landmarks stored in " << file->path() << "." << std::endl;
    else
        log << "Could not store the landmarks: " << error << "." << std::endl;
    return landmarks;
}

} // namespace Routing
