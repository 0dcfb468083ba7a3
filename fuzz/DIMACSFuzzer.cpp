// DIMACS files: the input up to its first NUL byte is the ".gr" file, the
// rest the ".co" file. Read with either metric as the weights, a refusal
// names one of the two files and is one line; an accepted graph has its
// arcs between its nodes and its positions on the sphere, and written back
// (after building) reads again as the graph's own arcs in its order.
#include "FuzzCheck.h"

#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "Import/DIMACS.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string& folder() {
    // Never destroyed, so that the clean-up at exit can still use it.
    static const std::string& name =
        *new std::string("/tmp/orvane-fuzz-dimacs-" + std::to_string(::getpid()));
    static const bool made = ::mkdir(name.c_str(), 0700) == 0 &&
                             std::atexit([] { std::filesystem::remove_all(name); }) == 0;
    (void)made;
    return name;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool isRefusalOf(const std::string& error, const std::string& path) {
    return error.compare(0, path.size() + 1, path + ":") == 0 &&
           error.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string gr = folder() + "/input.gr";
    const std::string co = folder() + "/input.co";
    writeFile(gr, input.substr(0, split));
    writeFile(co, split == std::string::npos ? std::string() : input.substr(split + 1));

    for (const Graph::Metric metric : {Graph::Metric::TravelTime, Graph::Metric::Length}) {
        const Import::DIMACSReadOptions options{metric, 50.0};
        Graph::ArcList arcs;
        std::string error;
        if (!Import::readDIMACS(gr, co, options, arcs, error)) {
            FUZZ_REQUIRE(isRefusalOf(error, gr) || isRefusalOf(error, co), Fuzz::show(error));
            continue;
        }
        const std::size_t nodes = arcs.positions.size();
        for (const Graph::ArcList::Arc& arc : arcs.arcs)
            FUZZ_REQUIRE(arc.tail < nodes && arc.head < nodes, Fuzz::show(input));
        for (const Geometry::Point& position : arcs.positions)
            FUZZ_REQUIRE(position.latitude >= -90 && position.latitude <= 90 &&
                             position.longitude >= -180 && position.longitude <= 180,
                         Fuzz::show(input));

        const Graph::RoadGraph graph = Graph::buildRoadGraph(arcs, {/*keepAllComponents=*/true});
        const std::string writtenGr = folder() + "/written.gr";
        const std::string writtenCo = folder() + "/written.co";
        FUZZ_REQUIRE(Import::writeDIMACS(graph, metric, writtenGr, writtenCo, error), error);
        Graph::ArcList again;
        FUZZ_REQUIRE(Import::readDIMACS(writtenGr, writtenCo, options, again, error), error);
        FUZZ_REQUIRE(again.positions.size() == graph.numNodes() &&
                         again.arcs.size() == graph.numArcs(),
                     Fuzz::show(input));
        std::size_t next = 0;
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            FUZZ_REQUIRE(again.positions[node].latitude == graph.position(node).latitude &&
                             again.positions[node].longitude == graph.position(node).longitude,
                         Fuzz::show(input));
            for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
                const Graph::ArcList::Arc& read = again.arcs[next++];
                FUZZ_REQUIRE(read.tail == node && read.head == graph.head(arc) &&
                                 read.lengthInCm == graph.arrays().lengthInCm[arc] &&
                                 read.travelTimeInMs == graph.arrays().travelTimeInMs[arc],
                             Fuzz::show(input));
            }
        }
    }
    return 0;
}
