#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Utilities/ArrayView.h"

#include <cstdint>

namespace Routing {

// Identifies a road graph by its counts and a checksum of its arc arrays, so
// that data derived from one graph (a contraction hierarchy) is never used
// with another. The reverse arrays follow from the forward ones and are left
// out; the positions do not change any route.
struct GraphFingerprint {
    std::uint32_t numNodes = 0;
    std::uint32_t numArcs = 0;
    std::uint64_t checksum = 0;

    bool operator==(const GraphFingerprint& other) const {
        return numNodes == other.numNodes && numArcs == other.numArcs && checksum == other.checksum;
    }
    bool operator!=(const GraphFingerprint& other) const { return !(*this == other); }
};

inline GraphFingerprint fingerprintOf(const Graph::RoadGraph& graph) {
    // FNV-1a over 32-bit words; each array also mixes in its length so that
    // moving a value from one array's end to the next array's start shows.
    // One pass over the arcs, on one core (each word depends on the last):
    // the graph keeps the result.
    const std::uint64_t checksum = graph.arcsChecksum([&graph] {
        std::uint64_t hash = 14695981039346656037ull;
        const auto mix = [&hash](std::uint64_t word) {
            hash ^= word;
            hash *= 1099511628211ull;
        };
        const auto& arrays = graph.arrays();
        for (const ArrayView<std::uint32_t>* array :
             {&arrays.firstOut, &arrays.head, &arrays.lengthInCm, &arrays.travelTimeInMs}) {
            mix(array->size());
            for (const std::uint32_t value : *array)
                mix(value);
        }
        return hash;
    });
    return GraphFingerprint{graph.numNodes(), graph.numArcs(), checksum};
}

} // namespace Routing
