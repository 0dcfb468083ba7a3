// The OpenStreetMap import of any bytes, as XML (first byte even) or as PBF
// (odd), read once or twice (second bit): either an arc list whose arcs
// join its nodes, with lengths that follow from their positions, or one
// line of error that names the file. The bytes
// after the first are the file.
#include "FuzzCheck.h"

#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/OSMImport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = "/tmp/orvane-fuzz-osm-import-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string file = folder() + ((data[0] & 1) ? "/input.osm.pbf" : "/input.osm");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

    Import::OSMImportOptions options;
    options.threads = 1;
    options.maxBytesToReadOnce = (data[0] & 2) ? UINT64_MAX : 0;
    Graph::ArcList arcList;
    std::string error;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!Import::importOSM(file, arcList, error, options)) {
        FUZZ_REQUIRE(error.rfind(file + ": ", 0) == 0, error + "\n" + Fuzz::show(bytes));
        FUZZ_REQUIRE(error.find('\n') == std::string::npos, error + "\n" + Fuzz::show(bytes));
        FUZZ_REQUIRE(arcList.positions.empty() && arcList.arcs.empty(), Fuzz::show(bytes));
        return 0;
    }
    FUZZ_REQUIRE(!arcList.positions.empty(), Fuzz::show(bytes));
    for (const Graph::ArcList::Arc& arc : arcList.arcs) {
        FUZZ_REQUIRE(arc.tail < arcList.positions.size() && arc.head < arcList.positions.size(),
                     Fuzz::show(bytes));
        const double length = Geometry::haversineDistanceInCm(arcList.positions[arc.tail],
                                                              arcList.positions[arc.head]);
        // Two nodes at one position still lie 1 cm apart: no arc weighs nothing.
        FUZZ_REQUIRE(arc.lengthInCm ==
                         static_cast<std::uint32_t>(std::max(1L, std::lround(length))),
                     Fuzz::show(bytes));
        FUZZ_REQUIRE(arc.travelTimeInMs >= 1, Fuzz::show(bytes));
    }
    return 0;
}
