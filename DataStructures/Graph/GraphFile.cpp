#include "DataStructures/Graph/GraphFile.h"

#include "DataStructures/Graph/RoadGraphCheck.h"

#include "Utilities/AtomicFile.h"
#include "Utilities/MappedFile.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/String.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>
#include <type_traits>

namespace Graph {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "graph files are little-endian");
static_assert(sizeof(Geometry::Point) == 16 && std::is_trivially_copyable_v<Geometry::Point>,
              "positions are stored as two doubles, latitude first");

constexpr char magicNumber[8] = {'O', 'R', 'V', 'G', 'R', 'A', 'P', 'H'};
constexpr std::uint64_t alignment = 64;
// Far more than any version writes; a larger count is a damaged header.
constexpr std::uint32_t maxSections = 4096;

struct FileHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t sectionCount;
    std::uint64_t fileSize;
    std::uint32_t numNodes;
    std::uint32_t numArcs;
    // Of the header with this field zero, followed by the section table.
    std::uint64_t headerChecksum;
    std::uint8_t reserved[24];
};
static_assert(sizeof(FileHeader) == 64);

struct SectionEntry {
    char name[GraphFile::maxSectionNameLength + 1];
    std::uint64_t offset;
    std::uint64_t bytes;
    std::uint32_t elementSize;
    std::uint32_t reserved;
    std::uint64_t checksum;
};
static_assert(sizeof(SectionEntry) == 64);

const char* const positionsName = "positions";

// The graph's own sections, in file order: name, element size, elements for
// n nodes and m arcs.
struct OwnSection {
    const char* name;
    ArrayView<std::uint32_t> RoadGraph::Views::*array;
};
const OwnSection ownArcSections[] = {
    {"firstOut", &RoadGraph::Views::firstOut},
    {"head", &RoadGraph::Views::head},
    {"lengthInCm", &RoadGraph::Views::lengthInCm},
    {"travelTimeInMs", &RoadGraph::Views::travelTimeInMs},
    {"reverseFirstOut", &RoadGraph::Views::reverseFirstOut},
    {"reverseTail", &RoadGraph::Views::reverseTail},
    {"reverseArc", &RoadGraph::Views::reverseArc},
};

bool isNodeArray(const char* name) {
    return std::strcmp(name, "firstOut") == 0 || std::strcmp(name, "reverseFirstOut") == 0;
}

std::uint64_t expectedEntries(const char* name, std::uint64_t nodes, std::uint64_t arcs) {
    return isNodeArray(name) ? nodes + 1 : arcs;
}

bool isOwnName(const std::string& name) {
    if (name == positionsName)
        return true;
    for (const OwnSection& own : ownArcSections)
        if (name == own.name)
            return true;
    return false;
}

std::uint64_t alignUp(std::uint64_t value) {
    return (value + alignment - 1) / alignment * alignment;
}

std::uint64_t checksumOf(const void* data, std::size_t bytes) {
    static const char nothing = 0;
    return XXH3_64bits(bytes == 0 ? &nothing : data, bytes);
}

// checksumOf a mapped range, read in pieces whose pages are let go once
// hashed (the same value: XXH3 streamed equals XXH3 at once).
std::uint64_t checksumReleasing(const MappedFile& file, std::size_t offset, std::size_t bytes) {
    constexpr std::size_t piece = 64u << 20;
    if (bytes <= piece) {
        const std::uint64_t sum = checksumOf(file.data() + offset, bytes);
        file.releaseResidentPages(offset, bytes);
        return sum;
    }
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    for (std::size_t done = 0; done < bytes; done += piece) {
        const std::size_t size = std::min(piece, bytes - done);
        XXH3_64bits_update(state, file.data() + offset + done, size);
        file.releaseResidentPages(offset + done, size);
    }
    const std::uint64_t result = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return result;
}

std::uint64_t headerChecksumOf(FileHeader header, const SectionEntry* table, std::size_t count) {
    header.headerChecksum = 0;
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, &header, sizeof(header));
    if (count > 0)
        XXH3_64bits_update(state, table, count * sizeof(SectionEntry));
    const std::uint64_t result = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return result;
}

// Fresh memory costs a page fault per page on first write; in 2 MB pages a
// copy of 1e7 positions takes a sixth of the time (measured: 34 ms, not 193).
void adviseHugePages(void* data, std::size_t bytes) {
    const std::uintptr_t hugePage = 2 << 20;
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) / hugePage * hugePage;
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(data) + bytes) / hugePage * hugePage;
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A graph file is written in pieces of this many bytes, by up to this many
// threads (fifteen measured no faster than eight).
constexpr std::uint64_t pieceBytes = std::uint64_t{4} << 20;
constexpr unsigned maxWriters = 8;

// A name read from the file may hold any byte; a refusal stays one line.
std::string quoted(const std::string& name) {
    return "'" + String::printable(name) + "'";
}

} // namespace

bool writeGraphFile(const std::string& path, const RoadGraph& graph,
                    const std::vector<GraphFileSection>& extraSections, std::string& error,
                    const std::function<bool(std::string& error)>& beforeReplacing) {
    const RoadGraph::Views& views = graph.arrays();
    const std::uint64_t nodes = graph.numNodes();
    const std::uint64_t arcs = graph.numArcs();

    std::vector<GraphFileSection> sections;
    for (const OwnSection& own : ownArcSections) {
        const ArrayView<std::uint32_t>& array = views.*own.array;
        if (array.size() != expectedEntries(own.name, nodes, arcs)) {
            error = path + ": not written: the graph's " + own.name + " has " +
                    std::to_string(array.size()) + " entries, expected " +
                    std::to_string(expectedEntries(own.name, nodes, arcs)) + " for " +
                    std::to_string(nodes) + " nodes and " + std::to_string(arcs) + " arcs";
            return false;
        }
        sections.push_back(GraphFileSection::of(own.name, array));
    }
    sections.push_back(GraphFileSection::of(positionsName, graph.positions()));
    for (const GraphFileSection& extra : extraSections) {
        const bool duplicate = std::count_if(extraSections.begin(), extraSections.end(),
                                             [&](const GraphFileSection& other) {
                                                 return other.name == extra.name;
                                             }) > 1;
        std::string problem;
        if (extra.name.empty() || extra.name.size() > GraphFile::maxSectionNameLength ||
            extra.name.find('\0') != std::string::npos)
            problem = "a name of 1 to " + std::to_string(GraphFile::maxSectionNameLength) +
                      " bytes without NUL";
        else if (isOwnName(extra.name))
            problem = "a name other than the graph's own sections'";
        else if (duplicate)
            problem = "a name of its own (two sections have this one)";
        else if (extra.elementSize == 0 || extra.bytes % extra.elementSize != 0)
            problem = "a size that is a multiple of its element size " +
                      std::to_string(extra.elementSize);
        else if (extra.data == nullptr && extra.bytes > 0)
            problem = "data";
        if (!problem.empty()) {
            error = path + ": not written: section " + quoted(extra.name) + " needs " + problem;
            return false;
        }
        sections.push_back(extra);
    }

    std::vector<SectionEntry> table(sections.size());
    std::uint64_t offset = alignUp(sizeof(FileHeader) + table.size() * sizeof(SectionEntry));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SectionEntry& entry = table[i];
        std::memset(&entry, 0, sizeof(entry));
        std::memcpy(entry.name, sections[i].name.data(), sections[i].name.size());
        entry.offset = offset;
        entry.bytes = sections[i].bytes;
        entry.elementSize = sections[i].elementSize;
        offset = alignUp(offset + entry.bytes);
    }

    // The file is sized first, so that its padding is zero without being
    // written and the sections can be copied in pieces side by side through
    // a mapping: a new page-cache page costs more to get (the kernel zeroes
    // it) than to fill, and one thread writing gets them at a few hundred
    // MB/s. The checksums go along, one section per task.
    AtomicFile file(path);
    file.resize(offset);
    char* const mapped = file.map();
    // A written page stays in the page cache, dirty, until the flush; left
    // mapped it would also count as this process's memory, gigabytes at a
    // country's size on top of the builder's, so the whole pages of each
    // piece are unmapped once copied (the file keeps what they hold).
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto put = [&](std::uint64_t position, const void* data, std::uint64_t bytes) {
        if (mapped == nullptr) {
            file.writeAt(position, data, bytes);
            return;
        }
        std::memcpy(mapped + position, data, bytes);
        const std::uint64_t first = (position + page - 1) / page * page;
        const std::uint64_t last = (position + bytes) / page * page;
        if (last > first)
            ::madvise(mapped + first, last - first, MADV_DONTNEED);
    };
    struct Piece {
        std::size_t section;
        std::uint64_t begin;
        std::uint64_t end; // 0: the section's checksum
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        pieces.push_back({i, 0, 0});
        for (std::uint64_t begin = 0; begin < sections[i].bytes; begin += pieceBytes)
            pieces.push_back({i, begin, std::min(sections[i].bytes, begin + pieceBytes)});
    }
    const unsigned threads =
        offset < 2 * pieceBytes ? 1 : std::min(Parallel::defaultThreads(), maxWriters);
    Parallel::forEachIndex(
        pieces.size(),
        [&](unsigned, std::size_t p) {
            const Piece& piece = pieces[p];
            const GraphFileSection& section = sections[piece.section];
            if (piece.end == 0)
                table[piece.section].checksum = checksumOf(section.data, section.bytes);
            else
                put(table[piece.section].offset + piece.begin,
                    static_cast<const char*>(section.data) + piece.begin, piece.end - piece.begin);
        },
        threads, 1);

    FileHeader header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, magicNumber, sizeof(magicNumber));
    header.version = GraphFile::formatVersion;
    header.sectionCount = static_cast<std::uint32_t>(table.size());
    header.fileSize = offset;
    header.numNodes = static_cast<std::uint32_t>(nodes);
    header.numArcs = static_cast<std::uint32_t>(arcs);
    header.headerChecksum = headerChecksumOf(header, table.data(), table.size());
    put(0, &header, sizeof(header));
    put(sizeof(header), table.data(), table.size() * sizeof(SectionEntry));
    if (beforeReplacing && file.ok() && !beforeReplacing(error))
        return false;
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

namespace {

// The file's header, once it has been found whole and sound: its magic
// number, version, section table and size. The empty text, or the reason
// the file is refused.
std::string headerProblem(const MappedFile& mapped, FileHeader& header) {
    const std::uint64_t size = mapped.size();
    if (size < sizeof(magicNumber) || std::memcmp(mapped.data(), magicNumber, 8) != 0)
        return ("not an Orvane graph file (it does not begin with the graph file magic "
                "number)");
    if (size < sizeof(FileHeader))
        return ("truncated: " + std::to_string(size) + " bytes, less than the " +
                std::to_string(sizeof(FileHeader)) + "-byte header");
    std::memcpy(&header, mapped.data(), sizeof(header));
    if (header.version > GraphFile::formatVersion)
        return ("format version " + std::to_string(header.version) +
                " is newer than this program reads (" + std::to_string(GraphFile::formatVersion) +
                "); rebuild the program or write the file again");
    if (header.version != GraphFile::formatVersion)
        return ("unknown format version " + std::to_string(header.version));
    if (header.sectionCount > maxSections)
        return ("corrupted header: " + std::to_string(header.sectionCount) + " sections");
    const std::uint64_t tableEnd = sizeof(FileHeader) + header.sectionCount * sizeof(SectionEntry);
    if (size < tableEnd)
        return ("truncated: " + std::to_string(size) + " bytes, less than the header and " +
                "section table (" + std::to_string(tableEnd) + " bytes)");
    const auto* entries = reinterpret_cast<const SectionEntry*>(mapped.data() + 64);
    if (headerChecksumOf(header, entries, header.sectionCount) != header.headerChecksum)
        return ("corrupted header (its checksum does not match)");
    if (size < header.fileSize)
        return ("truncated: " + std::to_string(size) + " of " + std::to_string(header.fileSize) +
                " bytes");
    if (size > header.fileSize)
        return ("corrupted: " + std::to_string(size) + " bytes, but its header says " +
                std::to_string(header.fileSize));

    return {};
}

// The graph's own sections are all there, with the sizes the counts give.
// The empty text, or the reason the file is refused.
std::string ownSectionsProblem(const GraphFile& file) {
    const auto problem = [&](const char* name, std::uint32_t elementSize,
                             std::uint64_t entriesWanted) -> std::string {
        const GraphFile::Section* found = file.findSection(name);
        if (found == nullptr)
            return "corrupted: it has no section " + quoted(name);
        if (found->elementSize != elementSize || found->bytes != entriesWanted * elementSize)
            return "corrupted: section " + quoted(name) + " has " + std::to_string(found->bytes) +
                   " bytes of " + std::to_string(found->elementSize) + ", expected " +
                   std::to_string(entriesWanted * elementSize) + " bytes of " +
                   std::to_string(elementSize) + " for " + std::to_string(file.numNodes()) +
                   " nodes and " + std::to_string(file.numArcs()) + " arcs";
        return {};
    };
    for (const OwnSection& own : ownArcSections)
        if (std::string found = problem(own.name, sizeof(std::uint32_t),
                                        expectedEntries(own.name, file.numNodes(), file.numArcs()));
            !found.empty())
            return found;
    return problem(positionsName, sizeof(Geometry::Point), file.numNodes());
}

} // namespace

std::optional<GraphFile> GraphFile::open(const std::string& path, std::string& error) {
    std::shared_ptr<const MappedFile> mapped = MappedFile::open(path, error);
    if (!mapped)
        return std::nullopt;
    const std::uint64_t size = mapped->size();
    // The checks below read a few pages far apart; the arrays are read with
    // read-ahead again once the file is open.
    mapped->readScattered(true);
    struct ReadAheadAgain {
        std::shared_ptr<const MappedFile> file;
        ~ReadAheadAgain() { file->readScattered(false); }
    } readAheadAgain{mapped};
    auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return std::nullopt;
    };

    FileHeader header;
    if (std::string problem = headerProblem(*mapped, header); !problem.empty())
        return refuse(problem);
    const std::uint64_t tableEnd = sizeof(FileHeader) + header.sectionCount * sizeof(SectionEntry);
    const auto* entries = reinterpret_cast<const SectionEntry*>(mapped->data() + 64);

    GraphFile result;
    result.file = std::move(mapped);
    result.nodes = header.numNodes;
    result.arcs = header.numArcs;
    for (std::uint32_t i = 0; i < header.sectionCount; ++i) {
        const SectionEntry& entry = entries[i];
        Section section;
        section.name.assign(entry.name, strnlen(entry.name, sizeof(entry.name)));
        section.offset = entry.offset;
        section.bytes = entry.bytes;
        section.elementSize = entry.elementSize;
        section.checksum = entry.checksum;
        // A header that passed its checksum was written by a writer; these
        // checks guard against a writer's fault, never reading out of bounds.
        if (section.offset % alignment != 0 || section.offset < tableEnd || section.offset > size ||
            section.bytes > size - section.offset || section.elementSize == 0 ||
            section.bytes % section.elementSize != 0)
            return refuse("corrupted section table: section " + quoted(section.name) +
                          " at offset " + std::to_string(section.offset) + " with " +
                          std::to_string(section.bytes) + " bytes does not fit the file");
        // Which of two would a reader take? The writer never makes two.
        if (result.findSection(section.name) != nullptr)
            return refuse("corrupted section table: two sections are named " +
                          quoted(section.name));
        result.table.push_back(std::move(section));
    }

    if (std::string problem = ownSectionsProblem(result); !problem.empty())
        return refuse(problem);

    // The arrays are read in order from here on.
    result.file->readScattered(false);
    // Every array is read once here: a damaged file must not reach a search,
    // the coordinate tree or an export (it would crash them or mislead). The
    // graph's check needs its own sections alone; on a large file it runs
    // beside the checksums of the others (a contracted file's hierarchies
    // are most of it). Either way the first section that fails its checksum
    // is named before any problem of the graph.
    std::vector<std::size_t> own, others;
    for (std::size_t i = 0; i < result.table.size(); ++i)
        (isOwnName(result.table[i].name) ? own : others).push_back(i);
    std::vector<char> matches(result.table.size(), 1);
    result.checksumSections(own, matches);
    std::string problem;
    if (std::find(matches.begin(), matches.end(), 0) == matches.end()) {
        const auto checkGraph = [&] {
            problem =
                roadGraphProblem(result.views(), result.graphArray<Geometry::Point>(positionsName));
        };
        if (result.checksumThreads() > 1) {
            std::thread graphCheck(checkGraph);
            result.checksumSections(others, matches, true);
            graphCheck.join();
        } else {
            result.checksumSections(others, matches, true);
            if (std::find(matches.begin(), matches.end(), 0) == matches.end())
                checkGraph();
        }
    } else {
        result.checksumSections(others, matches, true);
    }
    if (!result.mismatchError(matches, error))
        return std::nullopt;
    if (!problem.empty())
        return refuse("corrupted: " + problem);
    return result;
}

unsigned GraphFile::checksumThreads() const {
    // Threads cost more than they save on a small file.
    std::uint64_t bytes = 0;
    for (const Section& section : table)
        bytes += section.bytes;
    return bytes < (64u << 20) ? 1 : std::min(Parallel::defaultThreads(), 8u);
}

void GraphFile::checksumSections(const std::vector<std::size_t>& which, std::vector<char>& matches,
                                 bool release) const {
    // The sections side by side: the largest alone is then the time taken.
    Parallel::forEachIndex(
        which.size(),
        [&](unsigned, std::size_t k) {
            const Section& section = table[which[k]];
            file->willNeed(section.offset, section.bytes);
            const std::uint64_t sum =
                release ? checksumReleasing(*file, section.offset, section.bytes)
                        : checksumOf(file->data() + section.offset, section.bytes);
            matches[which[k]] = sum == section.checksum;
        },
        checksumThreads(), 1);
}

bool GraphFile::mismatchError(const std::vector<char>& matches, std::string& error) const {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!matches[i]) {
            error = path() + ": corrupted: section " + quoted(table[i].name) +
                    " does not match its checksum";
            return false;
        }
    }
    return true;
}

bool GraphFile::verify(std::string& error) const {
    std::vector<std::size_t> all(table.size());
    std::iota(all.begin(), all.end(), 0);
    std::vector<char> matches(table.size(), 1);
    checksumSections(all, matches);
    return mismatchError(matches, error);
}

void GraphFile::releaseResidentPages() const {
    file->releaseResidentPages();
}

std::size_t GraphFile::mapInHugePages(const std::atomic<bool>* stop) const {
    return file->mapInHugePages(stop);
}

const std::string& GraphFile::path() const {
    return file->path();
}

template <typename T> ArrayView<T> GraphFile::graphArray(const char* name) const {
    const Section* section = findSection(name);
    assert(section != nullptr);
    return ArrayView<T>(reinterpret_cast<const T*>(file->data() + section->offset),
                        section->bytes / sizeof(T));
}

RoadGraph::Views GraphFile::views() const {
    RoadGraph::Views views;
    for (const OwnSection& own : ownArcSections)
        views.*own.array = graphArray<std::uint32_t>(own.name);
    return views;
}

std::vector<Geometry::Point> GraphFile::positions() const {
    const ArrayView<Geometry::Point> stored = graphArray<Geometry::Point>(positionsName);
    const Section* section = findSection(positionsName);
    file->willNeed(section->offset, section->bytes);
    std::vector<Geometry::Point> copy;
    copy.reserve(stored.size());
    adviseHugePages(copy.data(), stored.size() * sizeof(Geometry::Point));
    copy.assign(stored.begin(), stored.end());
    return copy;
}

RoadGraph GraphFile::graph() const {
    return RoadGraph(views(), positions(), storage());
}

const GraphFile::Section* GraphFile::findSection(const std::string& name) const {
    for (const Section& section : table)
        if (section.name == name)
            return &section;
    return nullptr;
}

ArrayView<std::byte> GraphFile::sectionBytes(const std::string& name) const {
    const Section* section = findSection(name);
    if (section == nullptr)
        return {};
    return ArrayView<std::byte>(file->data() + section->offset, section->bytes);
}

bool GraphFile::checkSection(const Section* section, const std::string& name,
                             std::size_t elementSize, std::string& error) const {
    if (section == nullptr) {
        error = path() + ": it has no section " + quoted(name);
        return false;
    }
    if (section->elementSize != elementSize) {
        error = path() + ": section " + quoted(name) + " holds elements of " +
                std::to_string(section->elementSize) + " bytes, expected " +
                std::to_string(elementSize);
        return false;
    }
    return true;
}

std::shared_ptr<const void> GraphFile::storage() const {
    return file;
}

} // namespace Graph
