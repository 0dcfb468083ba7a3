// Graph files, foreign or damaged. The first byte chooses: even, the rest is
// the whole file; odd, the rest damages a valid file (4 bytes each: an
// operation, two bytes of position and a value), whose header checksum is
// then made right again so that the checks behind it are reached. A refused
// file is named in a one-line error; an opened file's arrays have the sizes
// its counts say and lie in the mapping; a file that also passes the full
// check holds the graph that was written.
#include "FuzzCheck.h"

#include "DataStructures/Graph/GraphFile.h"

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

// Three nodes in a directed triangle and an extra section.
Graph::RoadGraph triangle() {
    Graph::RoadGraphArrays arrays;
    arrays.firstOut = {0, 1, 2, 3};
    arrays.head = {1, 2, 0};
    arrays.lengthInCm = {100, 200, 300};
    arrays.travelTimeInMs = {7, 8, 9};
    arrays.reverseFirstOut = {0, 1, 2, 3};
    arrays.reverseTail = {2, 0, 1};
    arrays.reverseArc = {2, 0, 1};
    return Graph::RoadGraph(std::move(arrays), {{1.0, 2.0}, {3.0, 4.0}, {-5.0, -6.0}});
}

const std::string& validFile() {
    static const std::string bytes = [] {
        std::string error;
        const std::vector<std::uint16_t> extra = {1, 2, 3};
        FUZZ_REQUIRE(Graph::writeGraphFile(path(), triangle(),
                                           {Graph::GraphFileSection::of("extra", extra)}, error),
                     error);
        return readFile(path());
    }();
    return bytes;
}

// The header checksum as the writer computes it: XXH3-64 of the 64-byte
// header, with its checksum field (bytes 32..39) zero, and the section table
// of 64 bytes per section (the count at bytes 12..15).
void fixHeaderChecksum(std::string& bytes) {
    if (bytes.size() < 64)
        return;
    std::uint32_t sections = 0;
    std::memcpy(&sections, bytes.data() + 12, 4);
    if (sections > 4096 || 64 + std::uint64_t(sections) * 64 > bytes.size())
        return;
    std::string covered = bytes.substr(0, 64 + std::size_t(sections) * 64);
    std::memset(&covered[32], 0, 8);
    const std::uint64_t checksum = XXH3_64bits(covered.data(), covered.size());
    std::memcpy(&bytes[32], &checksum, 8);
}

template <typename T> bool same(ArrayView<T> a, ArrayView<T> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool damageValid = data[0] & 1;
    std::string bytes;
    if (!damageValid) {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        bytes = validFile();
        for (std::size_t i = 1; i + 4 <= size; i += 4) {
            const std::size_t at = (data[i + 1] | data[i + 2] << 8) % (bytes.size() + 1);
            switch (data[i] % 3) {
            case 0:
                if (at < bytes.size())
                    bytes[at] = static_cast<char>(bytes[at] ^ data[i + 3]);
                break;
            case 1:
                bytes.resize(at);
                break;
            default:
                bytes.insert(at, 1, static_cast<char>(data[i + 3]));
            }
        }
        fixHeaderChecksum(bytes);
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
                     views.reverseArc.size() == arcs && graph.positions().size() == nodes,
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
    if (damageValid && file->verify(error)) {
        const Graph::RoadGraph written = triangle();
        const Graph::RoadGraph::Views& expected = written.arrays();
        FUZZ_REQUIRE(same(views.firstOut, expected.firstOut) && same(views.head, expected.head) &&
                         same(views.lengthInCm, expected.lengthInCm) &&
                         same(views.travelTimeInMs, expected.travelTimeInMs) &&
                         same(views.reverseFirstOut, expected.reverseFirstOut) &&
                         same(views.reverseTail, expected.reverseTail) &&
                         same(views.reverseArc, expected.reverseArc) &&
                         std::memcmp(graph.positions().data(), written.positions().data(),
                                     3 * sizeof(Geometry::Point)) == 0,
                     Fuzz::show(bytes));
    }
    return 0;
}
