#pragma once

#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Utilities/ArrayView.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MappedFile;

namespace Graph {

// A road graph in one binary file, read by mapping it: a header (magic
// number, format version, node and arc counts, file size, number of
// sections, header checksum), a table of named sections (offset, size,
// element size, checksum each) and the sections' arrays, each at an offset
// that is a multiple of 64, so that the mapped arrays are the graph's arrays
// as they are. All numbers are little-endian.
//
// The graph's own sections are its seven arc and node arrays (named as in
// RoadGraphArrays) and "positions"; other data derived from the graph (a
// contraction hierarchy, say) goes into the same file as extra sections.

// A named array to write beside the graph's own. The bytes are only read
// while the file is written.
struct GraphFileSection {
    std::string name; // 1 to GraphFile::maxSectionNameLength bytes, unique in the file
    const void* data = nullptr;
    std::uint64_t bytes = 0;
    std::uint32_t elementSize = 1;

    template <typename T> static GraphFileSection of(std::string name, ArrayView<T> values) {
        return {std::move(name), values.data(), values.size() * sizeof(T), sizeof(T)};
    }
    template <typename T, typename A>
    static GraphFileSection of(std::string name, const std::vector<T, A>& values) {
        return of(std::move(name), ArrayView<T>(values));
    }
};

// Writes `graph` and the extra sections to `path` atomically: readers of
// `path`, including processes that still map an older file there, see the
// old file or the complete new one. On failure returns false, says why in
// `error` (naming the file) and leaves `path` as it was.
//
// Given `beforeReplacing`, calls it once the bytes are written and replaces
// `path` only if it returns true; otherwise returns false with the error it
// set. A check of the graph can so run beside the writing.
bool writeGraphFile(const std::string& path, const RoadGraph& graph,
                    const std::vector<GraphFileSection>& extraSections, std::string& error,
                    const std::function<bool(std::string& error)>& beforeReplacing = {});
inline bool writeGraphFile(const std::string& path, const RoadGraph& graph, std::string& error) {
    return writeGraphFile(path, graph, {}, error);
}

// A mapped graph file. Opening it checks the magic number, the format
// version, the header checksum, every section's bounds against the size of
// the file and every section against its checksum, and then the graph itself
// (see roadGraphProblem in RoadGraphCheck.h): whatever opens can be searched,
// put in the coordinate tree and exported. Copies share the mapping, which
// lives as long as any copy, or any graph or view taken from it, does.
class GraphFile {
public:
    static constexpr std::uint32_t formatVersion = 1;
    static constexpr std::size_t maxSectionNameLength = 31;

    struct Section {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::uint32_t elementSize = 1;
        std::uint64_t checksum = 0;
    };

    // On failure returns nothing and says in `error`, in one line, which file
    // and what is wrong: not a graph file, truncated, corrupted (which section
    // and how), newer format.
    static std::optional<GraphFile> open(const std::string& path, std::string& error);

    // Reads every section again and compares it with its checksum (open has
    // done so once). On a mismatch returns false and names the file and the
    // section.
    bool verify(std::string& error) const;

    const std::string& path() const;
    std::uint32_t numNodes() const { return nodes; }
    std::uint32_t numArcs() const { return arcs; }

    // The graph: its arrays are views into the mapping, its positions are
    // copied into a vector (the coordinate tree and the JSON writer take one).
    RoadGraph graph() const;
    // The two parts of `graph()`, apart: the views cost nothing, the copy
    // reads the whole positions section.
    RoadGraph::Views views() const;
    std::vector<Geometry::Point> positions() const;

    // Every section, the graph's own first, in file order.
    const std::vector<Section>& sections() const { return table; }
    // The named section, or null.
    const Section* findSection(const std::string& name) const;
    // The bytes of the named section (64-byte aligned), or an empty view.
    ArrayView<std::byte> sectionBytes(const std::string& name) const;
    // The named section as an array of T. Returns false with an error naming
    // the file and the section when it is absent or its element size is not
    // sizeof(T).
    template <typename T>
    bool section(const std::string& name, ArrayView<T>& values, std::string& error) const {
        const Section* found = findSection(name);
        if (!checkSection(found, name, sizeof(T), error))
            return false;
        values = ArrayView<T>(reinterpret_cast<const T*>(sectionBytes(name).data()),
                              found->bytes / sizeof(T));
        return true;
    }

    // The mapping in 2 MiB pages where the kernel can (see
    // MappedFile::mapInHugePages); a server calls it behind its listening
    // socket, so that its forked runs take fewer page faults.
    std::size_t mapInHugePages(const std::atomic<bool>* stop = nullptr) const;
    // See MappedFile::releaseResidentPages: views stay valid.
    void releaseResidentPages() const;

    // Keeps the mapping alive; hand it to whatever holds views into it.
    std::shared_ptr<const void> storage() const;

private:
    // Threads for the checksums: one for a small file.
    unsigned checksumThreads() const;
    // Sets matches[i] for each section i of `which`: whether it matches its
    // checksum.
    // `release`: each piece's pages are let go once hashed (sections that
    // their readers map again later, if ever: a contracted file's hierarchies
    // and landmarks are most of it, and would otherwise stay in the opening
    // process's resident memory).
    void checksumSections(const std::vector<std::size_t>& which, std::vector<char>& matches,
                          bool release = false) const;
    // False, naming the first section that does not match, if there is one.
    bool mismatchError(const std::vector<char>& matches, std::string& error) const;
    bool checkSection(const Section* section, const std::string& name, std::size_t elementSize,
                      std::string& error) const;
    template <typename T> ArrayView<T> graphArray(const char* name) const;

    std::shared_ptr<const MappedFile> file;
    std::uint32_t nodes = 0;
    std::uint32_t arcs = 0;
    std::vector<Section> table;
};

} // namespace Graph
