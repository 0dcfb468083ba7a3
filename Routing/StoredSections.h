#pragma once

#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Routing {

// Data stored per metric lives in sections named
// "<kind>.<time|length>.<array>", and its header names the metric by code.
inline const char* metricKey(Graph::Metric metric) {
    return metric == Graph::Metric::TravelTime ? "time" : "length";
}

inline std::uint32_t metricCode(Graph::Metric metric) {
    return metric == Graph::Metric::TravelTime ? 0 : 1;
}

inline std::string metricSectionName(const char* kind, Graph::Metric metric, const char* array) {
    return std::string(kind) + "." + metricKey(metric) + "." + array;
}

// The graph a stored header was made for, in words.
inline std::string describeGraph(std::uint32_t numNodes, std::uint32_t numArcs,
                                 std::uint64_t checksum) {
    std::ostringstream text;
    text << numNodes << " nodes, " << numArcs << " arcs, checksum " << std::hex << checksum;
    return text.str();
}

// Held around each store into the graph file at `path`, from reading it to
// renaming its replacement: the server's builders (a process and a thread)
// store into one file, and two stores side by side would each keep only what
// the file held before both. The lock is on the file the path names once it
// is held; a store that waited finds the path replaced by the store before
// it and locks the new file. Where the file cannot be opened nothing is
// locked (the store then says why it cannot read it).
class StoreLock {
public:
    explicit StoreLock(const std::string& path) {
        for (;;) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat locked {
            }, named{};
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &locked) == 0 &&
                ::stat(path.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
                locked.st_dev == named.st_dev)
                return;
            ::close(fd);
        }
    }
    ~StoreLock() {
        if (fd >= 0)
            ::close(fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd = -1;
};

// The sections of `file` beyond the graph's own but those whose name starts
// with `replaced`: what a rewrite that replaces those keeps. They point into
// the mapping, which `file` keeps until the rewrite is done.
inline std::vector<Graph::GraphFileSection> sectionsBeside(const Graph::GraphFile& file,
                                                           const std::string& replaced) {
    constexpr std::size_t graphSections = 8;
    std::vector<Graph::GraphFileSection> kept;
    for (std::size_t i = graphSections; i < file.sections().size(); ++i) {
        const Graph::GraphFile::Section& section = file.sections()[i];
        if (section.name.rfind(replaced, 0) != 0)
            kept.push_back(Graph::GraphFileSection{section.name,
                                                   file.sectionBytes(section.name).data(),
                                                   section.bytes, section.elementSize});
    }
    return kept;
}

// Rewrites the graph file at `path`, which must hold `graph`, with
// `sections` in place of every section whose name starts with `replaced`,
// keeping all others: the file is opened again, since something else (a
// hierarchy) may have been stored in it since the caller mapped it. Atomic,
// as Graph::writeGraphFile, under a StoreLock. On failure returns false with
// the reason, naming the file, in `error`.
inline bool replaceStoredSections(const std::string& path, const Graph::RoadGraph& graph,
                                  const std::string& replaced,
                                  std::vector<Graph::GraphFileSection> sections,
                                  std::string& error) {
    const StoreLock lock(path);
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        return false;
    if (file->numNodes() != graph.numNodes() || file->numArcs() != graph.numArcs()) {
        error = path + " now holds another graph than the one whose data was to be stored";
        return false;
    }
    std::vector<Graph::GraphFileSection> kept = sectionsBeside(*file, replaced);
    kept.insert(kept.end(), sections.begin(), sections.end());
    return Graph::writeGraphFile(path, graph, kept, error);
}

} // namespace Routing
