/*
 * Keeps contraction hierarchies in a graph file as named sections and gets them back, building
 * those that cannot be used. Writing gathers a header and the arrays of each hierarchy into one
 * list of sections and hands it to Graph::writeGraphFile. Loading checks the header, then the
 * arrays, then their structure, and sets the caller's hierarchy only once all of it has passed.
 * Storing reopens the file under locks and rewrites it with one hierarchy replaced. At start,
 * loading is tried per metric, and what is absent or refused is built and stored.
 */
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"

#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyCheck.h"
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"
#include "Routing/StoredSections.h"
#include "Utilities/Assert.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

namespace Routing {
namespace {

// The loader refuses a header with another number, and the hierarchy is then built again. Raise it
// whenever the header or the meaning of an array changes.
constexpr std::uint32_t storageVersion = 1;

// The first section of a stored hierarchy.
struct Header {
    // The struct goes into the file as raw bytes, so the order and widths of its fields are the
    // format: four 4-byte numbers, then 8 bytes at offset 16, 24 in all without padding.
    std::uint32_t version;
    std::uint32_t metric; // 0 travel time, 1 length
    std::uint32_t numNodes;
    std::uint32_t numArcs;
    // Of the graph the hierarchy was built from, not of the hierarchy's own arrays.
    std::uint64_t checksum;
};

// Writer and loader both take their names from here, so the two cannot drift apart.
std::string sectionName(Graph::Metric metric, const char* array) {
    return metricSectionName("ch", metric, array);
}

} // namespace

bool isContractionHierarchySection(const std::string& name) {
    // Searching backwards from position 0 can match only at the start, so a name with "ch."
    // further in does not count.
    return name.rfind("ch.", 0) == 0;
}

bool holdsContractionHierarchy(const Graph::GraphFile& file, Graph::Metric metric) {
    // Arrays without a header count as no hierarchy: the loader then reports Absent, not Refused.
    return file.findSection(sectionName(metric, "header")) != nullptr;
}

bool writeGraphFileWithHierarchies(const std::string& path, const Graph::RoadGraph& graph,
                                   const std::vector<const ContractionHierarchy*>& hierarchies,
                                   const std::vector<Graph::GraphFileSection>& otherSections,
                                   std::string& error) {
    // Computed once here, since it is the same for all the hierarchies.
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    // The headers must stay where the sections point until the file is written.
    std::vector<Header> headers;
    // Without this a second push_back could move the first header and leave its section pointing
    // at freed memory.
    headers.reserve(hierarchies.size());
    std::vector<std::uint32_t> coreFirsts;
    // At most one number per hierarchy, so this is enough to keep these in place too.
    coreFirsts.reserve(hierarchies.size());
    std::vector<Graph::GraphFileSection> sections = otherSections;
    using Graph::GraphFileSection;
    for (const ContractionHierarchy* hierarchy : hierarchies) {
        // The header below is tagged with the fingerprint of `graph`, so a hierarchy of another
        // graph would later pass the loader's comparison.
        ORVANE_ASSERT(hierarchy->graph() == fingerprint,
                      "a hierarchy of another graph is written with " << path);
        const Graph::Metric metric = hierarchy->metric();
        headers.push_back(Header{storageVersion, metricCode(metric), fingerprint.numNodes,
                                 fingerprint.numArcs, fingerprint.checksum});
        const ContractionHierarchy::Views& arrays = hierarchy->arrays();
        // A section of exactly one element; the loader refuses any other count.
        sections.push_back(GraphFileSection{sectionName(metric, "header"), &headers.back(),
                                            sizeof(Header), sizeof(Header)});
        sections.push_back(
            GraphFileSection::of(sectionName(metric, "rankOfNode"), arrays.rankOfNode));
        sections.push_back(
            GraphFileSection::of(sectionName(metric, "nodeOfRank"), arrays.nodeOfRank));
        sections.push_back(GraphFileSection::of(sectionName(metric, "upFirst"), arrays.upFirst));
        sections.push_back(GraphFileSection::of(sectionName(metric, "up"), arrays.up));
        sections.push_back(GraphFileSection::of(sectionName(metric, "upUnpack"), arrays.upUnpack));
        sections.push_back(
            GraphFileSection::of(sectionName(metric, "downFirst"), arrays.downFirst));
        sections.push_back(GraphFileSection::of(sectionName(metric, "down"), arrays.down));
        sections.push_back(
            GraphFileSection::of(sectionName(metric, "downUnpack"), arrays.downUnpack));
        // Only with a core: a hierarchy without one is stored as it was
        // before cores existed, and code of then refuses one with a core
        // (its arcs there lead down), building it again.
        if (hierarchy->coreSize() != 0) {
            // The first rank is stored, not the size, which the loader works out from the number
            // of nodes.
            coreFirsts.push_back(hierarchy->coreFirst());
            sections.push_back(GraphFileSection{sectionName(metric, "core"), &coreFirsts.back(),
                                                sizeof(std::uint32_t), sizeof(std::uint32_t)});
        }
    }
    return Graph::writeGraphFile(path, graph, sections, error);
}

// On Absent and Refused `hierarchy` keeps what it held, since it is assigned only at the very end;
// on Absent `error` is untouched as well.
HierarchyLoad loadContractionHierarchy(const Graph::GraphFile& file, const Graph::RoadGraph& graph,
                                       Graph::Metric metric, ContractionHierarchy& hierarchy,
                                       std::string& error) {
    const std::string headerName = sectionName(metric, "header");
    if (!holdsContractionHierarchy(file, metric))
        return HierarchyLoad::Absent;
    const std::string where = file.path() + ": the contraction hierarchy for " +
                              Graph::metricName(metric) + " (" + headerName + ")";
    ArrayView<Header> headers;
    // The general message replaces whatever section() reported, and the size test keeps headers[0]
    // below within bounds.
    if (!file.section(headerName, headers, error) || headers.size() != 1) {
        error = where + " has no readable header";
        return HierarchyLoad::Refused;
    }
    const Header& header = headers[0];
    // Checked before the other fields, because what they mean depends on the version.
    if (header.version != storageVersion) {
        error = where + " is of version " + std::to_string(header.version) + ", not " +
                std::to_string(storageVersion) + "; it needs to be built again";
        return HierarchyLoad::Refused;
    }
    // The section's name already gives the metric; this catches a set filed under the wrong name.
    if (header.metric != metricCode(metric)) {
        error = where + " was built for " +
                Graph::metricName(header.metric == 0 ? Graph::Metric::TravelTime
                                                     : Graph::Metric::Length) +
                ", not for " + Graph::metricName(metric);
        return HierarchyLoad::Refused;
    }
    const GraphFingerprint fingerprint = fingerprintOf(graph);
    // The counts alone do not settle it: two graphs of equal size, say with other arc weights,
    // need the checksum to be told apart.
    if (header.numNodes != fingerprint.numNodes || header.numArcs != fingerprint.numArcs ||
        header.checksum != fingerprint.checksum) {
        error =
            where + " was built for another graph (" +
            describeGraph(header.numNodes, header.numArcs, header.checksum) + ") than this one (" +
            describeGraph(fingerprint.numNodes, fingerprint.numArcs, fingerprint.checksum) + ")";
        return HierarchyLoad::Refused;
    }

    ContractionHierarchy::Views views;
    // Ties each section name to the view it fills. One array that cannot be read refuses the whole
    // hierarchy, and section()'s own message is passed on.
    const std::pair<const char*, ArrayView<std::uint32_t>*> numbers[] = {
        {"rankOfNode", &views.rankOfNode}, {"nodeOfRank", &views.nodeOfRank},
        {"upFirst", &views.upFirst},       {"upUnpack", &views.upUnpack},
        {"downFirst", &views.downFirst},   {"downUnpack", &views.downUnpack}};
    for (const auto& [name, view] : numbers)
        if (!file.section(sectionName(metric, name), *view, error))
            return HierarchyLoad::Refused;
    if (!file.section(sectionName(metric, "up"), views.up, error) ||
        !file.section(sectionName(metric, "down"), views.down, error))
        return HierarchyLoad::Refused;
    // The first rank of the core, where there is one.
    const std::string coreName = sectionName(metric, "core");
    // A missing section is no error: it means there is no core, and coreSize keeps its default.
    if (file.findSection(coreName) != nullptr) {
        ArrayView<std::uint32_t> coreFirst;
        if (!file.section(coreName, coreFirst, error))
            return HierarchyLoad::Refused;
        // The count is tested first so that coreFirst[0] exists. A rank equal to the number of
        // nodes is refused too, so a stored core has at least one node and the subtraction below
        // cannot wrap.
        if (coreFirst.size() != 1 || coreFirst[0] >= views.nodeOfRank.size()) {
            error = where + " has a core (" + coreName + ") " +
                    (coreFirst.size() != 1
                         ? "of " + std::to_string(coreFirst.size()) + " numbers, not one"
                         : "from rank " + std::to_string(coreFirst[0]) + ", beyond its " +
                               std::to_string(views.nodeOfRank.size()) + " nodes");
            return HierarchyLoad::Refused;
        }
        // With 1000 nodes and a first core rank of 950, the core has 50 nodes.
        views.coreSize = static_cast<std::uint32_t>(views.nodeOfRank.size()) - coreFirst[0];
    }
    // The checksums say the bytes are as written; this says they can be
    // queried, whatever wrote them.
    const std::string problem = contractionHierarchyProblem(views, graph, metric);
    if (!problem.empty()) {
        error = where + " " + problem;
        return HierarchyLoad::Refused;
    }
    // The views refer to the file's bytes rather than to copies, so the hierarchy is given the
    // file's storage along with them.
    hierarchy = ContractionHierarchy(metric, fingerprint, views, file.storage());
    return HierarchyLoad::Loaded;
}

bool storeContractionHierarchy(const std::string& path, const ContractionHierarchy& hierarchy,
                               std::string& error) {
    // Two stores at once would each keep the file as it was before the
    // other: one of the two hierarchies would be lost.
    static std::mutex storing;
    const std::lock_guard<std::mutex> lock(storing);
    // Both locks are held from before the file is opened until the new one is written, which makes
    // reading, changing and writing a single step.
    const StoreLock fileLock(path);
    // Opened afresh rather than taken from the caller, so that sections stored since the caller
    // opened the file are carried over.
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        return false;
    const Graph::RoadGraph graph = file->graph();
    // The file may have been replaced during a long build. Without this test the mismatch would
    // reach the assertion in writeGraphFileWithHierarchies.
    if (fingerprintOf(graph) != hierarchy.graph()) {
        error = path + " now holds another graph than the one the contraction hierarchy for " +
                Graph::metricName(hierarchy.metric()) + " was built from; it is not stored";
        return false;
    }
    // The graph's own sections are written from the graph; everything else
    // stays but the sections that the new hierarchy replaces.
    return writeGraphFileWithHierarchies(path, graph, {&hierarchy},
                                         sectionsBeside(*file, sectionName(hierarchy.metric(), "")),
                                         error);
}

std::vector<ContractionHierarchy> loadOrBuildContractionHierarchies(const Graph::RoadGraph& graph,
                                                                    const Graph::GraphFile* file,
                                                                    std::ostream& log) {
    std::vector<ContractionHierarchy> hierarchies;
    bool built = false;
    // The order of this list is the order of the result, which callers may rely on: travel time,
    // then length.
    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        ContractionHierarchy hierarchy;
        std::string error;
        const HierarchyLoad load =
            file != nullptr ? loadContractionHierarchy(*file, graph, metric, hierarchy, error)
                            : HierarchyLoad::Absent;
        if (load == HierarchyLoad::Loaded) {
            log << "Contraction hierarchy for " << Graph::metricName(metric) << " read from "
                << file->path() << "." << std::endl;
        } else {
            if (load == HierarchyLoad::Refused)
                log << "Ignoring a stored hierarchy: " << error << "." << std::endl;
            // Not rewriting, as the log gets whole lines and may not be a terminal.
            ContractionProgressLine line(log, false);
            ContractionOptions options;
            // The callback holds `line` by reference; `line` is declared before the build and
            // outlives it.
            options.progress = [&line](const ContractionProgress& progress) {
                line.update(progress);
                return true;
            };
            // A steady clock, so that setting the system time during a build does not distort the
            // duration.
            const auto start = std::chrono::steady_clock::now();
            hierarchy = buildContractionHierarchy(graph, metric, options);
            char seconds[32];
            // Formatted apart from the stream, whose precision and flags stay as the caller set
            // them.
            std::snprintf(
                seconds, sizeof seconds, "%.1f",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            log << "Contraction hierarchy for " << Graph::metricName(metric) << " built in "
                << seconds << " s." << std::endl;
            built = true;
            if (file != nullptr) {
                // A failed store is only logged: the hierarchy in memory is complete and is still
                // returned.
                if (storeContractionHierarchy(file->path(), hierarchy, error))
                    log << "Contraction hierarchy for " << Graph::metricName(metric)
                        << " stored in " << file->path() << "." << std::endl;
                else
                    log << "Could not store the contraction hierarchy: " << error << "."
                        << std::endl;
            }
        }
        // Moved only now, since storing above still reads it.
        hierarchies.push_back(std::move(hierarchy));
    }
    if (file == nullptr && built)
        log << "The hierarchies are built at every start of an imported map; a graph file "
               "(orvane-graph import) keeps them."
            << std::endl;
    return hierarchies;
}

} // namespace Routing
