/*
 * Turns small lists of nodes into OSM XML for an importer to read, and turns the imported arcs
 * back into arcs between OSM ids. An arc list knows its nodes only by index and position, so
 * osmIdsOf first recovers one id per index, and sortedOSMArcs then uses that table to rename the
 * arc ends. Tests can thus compare arcs without knowing how the nodes were numbered.
 */
#pragma once

#include "DataStructures/Graph/ArcList.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// An arc named by the OSM ids of its ends.
struct OSMArc {
    std::int64_t tail;
    std::int64_t head;
    std::uint32_t lengthInCm;
    std::uint32_t travelTimeInMs;
    // Orders by tail, then head, then weights, so parallel arcs also sort the same way each time.
    bool operator<(const OSMArc& o) const {
        return std::tie(tail, head, lengthInCm, travelTimeInMs) <
               std::tie(o.tail, o.head, o.lengthInCm, o.travelTimeInMs);
    }
    bool operator==(const OSMArc& o) const {
        return std::tie(tail, head, lengthInCm, travelTimeInMs) ==
               std::tie(o.tail, o.head, o.lengthInCm, o.travelTimeInMs);
    }
};

inline std::ostream& operator<<(std::ostream& out, const OSMArc& arc) {
    return out << arc.tail << "->" << arc.head << " " << arc.lengthInCm << " cm "
               << arc.travelTimeInMs << " ms";
}

struct OSMNode {
    std::int64_t id;
    double latitude;
    double longitude;
};

// Graph nodes back to OSM ids by their (distinct) positions.
inline std::vector<std::int64_t> osmIdsOf(const Graph::ArcList& arcList,
                                          const std::vector<OSMNode>& nodes) {
    std::vector<std::int64_t> ids;
    for (const auto& position : arcList.positions) {
        // Stays 0 if no node has exactly this position.
        std::int64_t id = 0;
        for (const OSMNode& node : nodes)
            if (node.latitude == position.latitude && node.longitude == position.longitude)
                id = node.id;
        ids.push_back(id);
    }
    return ids;
}

inline std::vector<OSMArc> sortedOSMArcs(const Graph::ArcList& arcList,
                                         const std::vector<std::int64_t>& osmIds) {
    // Arc ends index osmIds, and at() throws if one lies outside it.
    std::vector<OSMArc> arcs;
    for (const auto& arc : arcList.arcs)
        arcs.push_back(
            {osmIds.at(arc.tail), osmIds.at(arc.head), arc.lengthInCm, arc.travelTimeInMs});
    std::sort(arcs.begin(), arcs.end());
    return arcs;
}

// An OSM XML document of the given nodes followed by `ways` (XML text).
inline std::string osmXML(const std::vector<OSMNode>& nodes, const std::string& ways) {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n";
    char line[160];
    for (const OSMNode& node : nodes) {
        // Seven decimals write a latitude such as 43.7310 without loss, which the exact comparison
        // in osmIdsOf relies on.
        std::snprintf(line, sizeof line, "  <node id=\"%lld\" lat=\"%.7f\" lon=\"%.7f\"/>\n",
                      static_cast<long long>(node.id), node.latitude, node.longitude);
        text += line;
    }
    return text + ways + "</osm>\n";
}
