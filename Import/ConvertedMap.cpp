/*
 * Keeps the graph built from a map in a file, so that later starts can map it instead of importing
 * again. loadConvertedMap first writes down, as text, what the conversion depends on, and compares
 * it with the text stored in an existing graph file. Equal texts mean reuse; otherwise the map is
 * imported, written out with that text and the import's figures, and mapped back in. Trouble with
 * the graph file alone never fails the load: the imported graph is then served from memory.
 */
#include "Import/ConvertedMap.h"

#include "DataStructures/Graph/GraphFile.h"
#include "Import/DIMACS.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace Import {

namespace {

// Sections of a converted graph file beside the graph's own.
const char* const sourceSection = "map.source";
const char* const buildSection = "map.build";

// Bumped when what a conversion records changes meaning.
constexpr int descriptionVersion = 1;

// The import's figures, as the server reports them at every start.
struct StoredBuild {
    // Written to the file as raw bytes. Fields of one width leave no padding, and their order is
    // part of the format.
    std::uint64_t inputNodes;
    std::uint64_t inputArcs;
    std::uint64_t droppedNodes;
    std::uint64_t droppedArcs;
    std::uint64_t removedArcs;
};

// Fixed width: 16 digits and the terminating zero, so 255 becomes 00000000000000ff.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Resolves links and relative parts, even where the end of the path does not exist, so that one
// file gets one name. If that fails, the path is used as given.
std::string absolute(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, ignored);
    return full.empty() ? path : full.string();
}

// "<path> size=<bytes> mtime=<ns> xxh3=<hash>": a file changed in place keeps
// its size and may keep its time, never its bytes.
bool describeFile(const std::string& path, bool hashBytes, std::string& line, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    // Asks the open file rather than the path, so size and time belong to the same file whose
    // bytes are hashed below, even if the path is replaced meanwhile.
    if (fstat(fileno(file), &status) != 0) {
        error = path + ": " + std::strerror(errno);
        std::fclose(file);
        return false;
    }
    // Seconds and nanoseconds are joined without padding, so 12 s and 5 ns read "12.5". The text
    // is only compared, never parsed back.
    line = absolute(path) + " size=" + std::to_string(status.st_size) +
           " mtime=" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
    if (hashBytes) {
        // Released on every way out, including the return after a read error.
        const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                             XXH3_freeState);
        XXH3_64bits_reset(state.get());
        std::vector<char> buffer(1 << 20);
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            XXH3_64bits_update(state.get(), buffer.data(), got);
        // fread returns 0 both at the end and on an error. Without this test the hash of a partly
        // read file would pass for that of the whole.
        if (std::ferror(file)) {
            error = path + ": cannot be read";
            std::fclose(file);
            return false;
        }
        line += " xxh3=" + hex(XXH3_64bits_digest(state.get()));
    }
    std::fclose(file);
    return true;
}

std::string sectionText(const Graph::GraphFile& file, const char* name) {
    const ArrayView<std::byte> bytes = file.sectionBytes(name);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool mapGraphFile(const std::string& path, LoadedRoadGraph& loaded, std::string& error) {
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        return false;
    // Taken while `file` still holds the open file, before it is moved from. `kind` and `build`
    // are left for the caller to set.
    loaded.graph = file->graph();
    loaded.file = std::move(file);
    return true;
}

} // namespace

std::string convertedGraphPath(const std::string& mapPath, const std::string& cacheFolder) {
    if (cacheFolder.empty())
        return mapPath + ".graph";
    const std::string full = absolute(mapPath);
    const std::string name = std::filesystem::path(mapPath).filename().string();
    return (std::filesystem::path(cacheFolder) /
            (name + "-" + hex(XXH3_64bits(full.data(), full.size())) + ".graph"))
        .string();
}

// The result is compared as a whole, so the order and wording of its parts matter: changing either
// makes existing conversions stale.
bool describeMapSource(const std::string& mapPath, const LoadOptions& options,
                       std::string& description, std::string& error) {
    std::string line;
    description = "orvane converted map " + std::to_string(descriptionVersion) + "\n";
    // The converting program: its size and time change with every build.
    if (describeFile("/proc/self/exe", false, line, error))
        description += "program " + line + "\n";
    char speed[64];
    // 17 significant digits tell any two doubles apart, so even the smallest change of the speed
    // shows.
    std::snprintf(speed, sizeof speed, "%.17g", options.dimacsSpeedInKmh);
    description +=
        std::string("options components=") + (options.keepAllComponents ? "all" : "largest");
    // These options appear only for a DIMACS map, so changing them does not make other conversions
    // stale.
    if (mapFileKind(mapPath) == MapFileKind::DIMACS)
        description += std::string(" dimacs-weights=") +
                       (options.dimacsWeightsAreLengths ? "length" : "time") + " speed=" + speed;
    description += "\n";
    std::vector<std::string> inputs{mapPath};
    // The coordinates come from a second file, and a change there must be noticed as well.
    if (mapFileKind(mapPath) == MapFileKind::DIMACS)
        inputs.push_back(dimacsCoordinatesPath(mapPath));
    for (const std::string& input : inputs) {
        if (!describeFile(input, true, line, error))
            return false;
        description += "input " + line + "\n";
    }
    return true;
}

bool loadConvertedMap(const std::string& mapPath, const LoadOptions& options,
                      const std::string& cacheFolder, LoadedRoadGraph& loaded,
                      ConvertedMapLoad& how, std::string& error) {
    how = ConvertedMapLoad();
    how.graphFile = convertedGraphPath(mapPath, cacheFolder);
    std::string source;
    // Taken before the import. If the map changes while it is being read, the stored text
    // describes the older state, and the next start converts again.
    if (!describeMapSource(mapPath, options, source, error))
        return false;

    struct stat status;
    // If there is no graph file, `stale` stays empty, as nothing was rejected.
    if (stat(how.graphFile.c_str(), &status) == 0) {
        std::string why;
        // The reason goes to `why` and not to `error`, because an unusable graph file only leads
        // to a new conversion.
        std::optional<Graph::GraphFile> file = Graph::GraphFile::open(how.graphFile, why);
        if (!file) {
            how.stale = why;
        } else if (file->findSection(sourceSection) == nullptr) {
            how.stale = how.graphFile + " was not converted from " + mapPath;
        } else if (sectionText(*file, sourceSection) != source) {
            how.stale = mapPath + ", the options or the program changed since " + how.graphFile +
                        " was converted";
        } else {
            const MapFileKind kind = mapFileKind(mapPath);
            ArrayView<StoredBuild> build;
            // The figures are for reporting only: a file without them is still reused, and
            // `loaded.build` is then left as it was passed in.
            if (file->section(buildSection, build, why) && build.size() == 1) {
                loaded.build.inputNodes = static_cast<std::uint32_t>(build[0].inputNodes);
                loaded.build.inputArcs = build[0].inputArcs;
                loaded.build.droppedNodes = static_cast<std::uint32_t>(build[0].droppedNodes);
                loaded.build.droppedArcs = build[0].droppedArcs;
                loaded.build.removedArcs = build[0].removedArcs;
            }
            loaded.graph = file->graph();
            loaded.file = std::move(file);
            loaded.kind = kind;
            how.reused = true;
            return true;
        }
    }

    if (!loadRoadGraph(mapPath, options, loaded, error))
        return false;
    const StoredBuild build{loaded.build.inputNodes, loaded.build.inputArcs,
                            loaded.build.droppedNodes, loaded.build.droppedArcs,
                            loaded.build.removedArcs};
    std::error_code made;
    // Without a cache folder nothing is created, and `made` stays clear.
    if (!cacheFolder.empty())
        std::filesystem::create_directories(cacheFolder, made);
    // From here on each failure still returns true, since `loaded` already holds the imported
    // graph; `how.notKept` carries the reason.
    if (made) {
        how.notKept = cacheFolder + ": " + made.message();
        return true;
    }
    // The sections point at `source` and `build`, which must stay alive and unchanged until the
    // file is written.
    const std::vector<Graph::GraphFileSection> sections{
        Graph::GraphFileSection{sourceSection, source.data(), source.size(), 1},
        Graph::GraphFileSection{buildSection, &build, sizeof build, sizeof build}};
    if (!Graph::writeGraphFile(how.graphFile, loaded.graph, sections, how.notKept))
        return true;
    // Served from the file from now on, as at the next start: what the
    // server adds to it stays, and its pages are the page cache's.
    const MapFileKind kind = loaded.kind;
    // Saved because mapping the file fills in neither the kind nor the figures, and the move below
    // replaces both.
    const Graph::BuildReport report = loaded.build;
    // Mapped into a separate object, so that a failure leaves the imported graph in `loaded`
    // untouched.
    LoadedRoadGraph mapped;
    if (!mapGraphFile(how.graphFile, mapped, how.notKept))
        return true;
    loaded = std::move(mapped);
    loaded.kind = kind;
    loaded.build = report;
    how.kept = true;
    return true;
}

} // namespace Import
