/*
 * Turns an arc list into OpenStreetMap data whose tags lead the car profile back to the same
 * travel times. Both forms of writeOSM take one path: all nodes go out first, numbered from 1,
 * then writeWays indexes the arcs by tail and by kind of tags and chains them into ways. The kinds
 * come from tagsFor, which tests every speed it tries with the profile's own functions.
 * OSMFileWriter gathers the objects in a buffer, passes it to libosmium's writer whenever it is
 * full, and must be closed at the end to write the rest.
 */
#include "Import/OSMWriter.h"

#include "Import/CarProfile.h"

#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/osm/location.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace Import {

namespace {

// The classes the writer chooses from by speed, with their default speeds
// (those of the car profile).
struct HighwayClass {
    const char* name;
    double speedInKmh;
};
constexpr HighwayClass writtenClasses[] = {
    {"motorway", 120},   {"trunk", 100},   {"primary", 80},
    {"secondary", 70},   {"tertiary", 60}, {"unclassified", 40},
    {"residential", 30}, {"service", 15},  {"living_street", 10}};
constexpr std::uint32_t classCount = sizeof writtenClasses / sizeof writtenClasses[0];

// The tags that give arcs their travel time: a highway class and, unless
// its default speed does, a maxspeed.
struct WayTags {
    std::string highway;
    std::string maxspeed;
};

// Exact equality in whole milliseconds, through the profile's own function, so that a speed passes
// only if an import would compute this very time.
bool reproduces(std::uint32_t lengthInCm, std::uint32_t timeInMs, double speedInKmh) {
    return travelTimeInMs(lengthInCm, speedInKmh) == timeInMs;
}

// A tie keeps the earlier, faster class, as the comparison is strict: 90 km/h is 10 away from both
// trunk (100) and primary (80), and trunk stays.
std::uint32_t nearestClass(double speedInKmh) {
    std::uint32_t best = 0;
    for (std::uint32_t c = 1; c < classCount; ++c)
        if (std::abs(writtenClasses[c].speedInKmh - speedInKmh) <
            std::abs(writtenClasses[best].speedInKmh - speedInKmh))
            best = c;
    return best;
}

// A maxspeed text that the profile reads as a speed giving `timeInMs` over
// `lengthInCm`: the shortest of the decimal forms that does.
std::string maxspeedFor(std::uint32_t lengthInCm, std::uint32_t timeInMs, double speedInKmh) {
    // Room for any double in fixed notation: up to 309 digits before the point, a sign, the point
    // and 17 decimals. So to_chars cannot run out of space and its error code needs no test.
    char text[400];
    // Each form is read back by the profile's parser before it is tested, so what counts is the
    // text, not the number it came from. For 10000 cm in 7000 ms (51.428... km/h), "51" would give
    // about 7059 ms and is passed over for a longer form.
    for (int decimals = 0; decimals <= 17; ++decimals) {
        const auto result =
            std::to_chars(text, text + sizeof text, speedInKmh, std::chars_format::fixed, decimals);
        const std::string candidate(text, result.ptr);
        const std::optional<double> parsed = parseMaxspeedInKmh(candidate.c_str());
        if (parsed && reproduces(lengthInCm, timeInMs, *parsed))
            return candidate;
    }
    // Reached only if no form passed the test; the speed then goes out with all 17 decimals.
    return std::string(
        text,
        std::to_chars(text, text + sizeof text, speedInKmh, std::chars_format::fixed, 17).ptr);
}

// The class (an index into writtenClasses) and, where its default speed
// does not give the arc's time, a maxspeed for one arc.
std::pair<std::uint32_t, std::string> tagsFor(const Graph::ArcList::Arc& arc) {
    // One centimetre per millisecond is 36 km/h, hence the factor 36 below: 10000 cm in 12000 ms
    // are 30 km/h. For a time of 0, the speed 72 * length + 1 makes 36 * length / speed fall just
    // under half a millisecond.
    const std::uint32_t length = arc.lengthInCm;
    const std::uint32_t time = arc.travelTimeInMs;
    // Any speed gives no time over no length; a speed this high rounds any
    // length to no time.
    const double speed = length == 0 ? 30.0
                         : time == 0 ? 72.0 * length + 1.0
                                     : static_cast<double>(length) * 36.0 / time;
    const std::uint32_t highway = nearestClass(speed);
    // An arc without length needs no maxspeed, since no speed could change its time.
    if (length == 0 || reproduces(length, time, writtenClasses[highway].speedInKmh))
        return {highway, std::string()};
    // A speed derived from rounded values is seldom whole even if the road's was. 1234 cm at 50
    // km/h take 888 ms, which gives back 50.03 km/h; 50 reproduces the 888 ms, so the tag becomes
    // "50". The test for more than 0 keeps out speeds that round down to nothing.
    const double whole = std::round(speed);
    if (whole > 0.0 && reproduces(length, time, whole))
        return {highway, maxspeedFor(length, time, whole)};
    return {highway, maxspeedFor(length, time, speed)};
}

// Arcs grouped by tail, and for each arc its kind of tags.
struct ArcIndex {
    // The arcs leaving node v are in slots firstOut[v] up to, not including, firstOut[v + 1];
    // arcOfSlot turns a slot into the arc's number in the list.
    std::vector<std::uint32_t> firstOut;
    std::vector<std::uint32_t> arcOfSlot;
    std::vector<std::uint32_t> kindOfArc;
    // The first classCount entries are the plain classes in the order of writtenClasses, so a
    // class index is also a kind.
    std::vector<WayTags> kinds;
};

// Arc numbers have 32 bits and this one is reserved, so a list must hold fewer arcs than this.
constexpr std::uint32_t noArc = UINT32_MAX;

ArcIndex indexArcs(const Graph::ArcList& arcList) {
    const std::size_t nodes = arcList.positions.size();
    ArcIndex index;
    // A counting sort by tail: counts go one place to the right, and summing turns them into
    // starts. Tails 0, 2, 0 over three nodes give 0 2 0 1, then 0 2 2 3, and the slots hold arcs
    // 0, 2, 1.
    index.firstOut.assign(nodes + 1, 0);
    for (const auto& arc : arcList.arcs)
        ++index.firstOut[arc.tail + 1];
    for (std::size_t v = 0; v < nodes; ++v)
        index.firstOut[v + 1] += index.firstOut[v];
    index.arcOfSlot.resize(arcList.arcs.size());
    // A moving copy of the starts, so that filling the slots leaves firstOut intact; arcs of one
    // tail keep their order in the list.
    std::vector<std::uint32_t> next(index.firstOut.begin(), index.firstOut.end() - 1);
    for (std::uint32_t a = 0; a < arcList.arcs.size(); ++a)
        index.arcOfSlot[next[arcList.arcs[a].tail]++] = a;

    // Kinds are few (the classes, then the speeds that need a maxspeed), so
    // each arc names its kind by a small number.
    for (const HighwayClass& highwayClass : writtenClasses)
        index.kinds.push_back({highwayClass.name, std::string()});
    std::unordered_map<std::string, std::uint32_t> kindOfText;
    index.kindOfArc.resize(arcList.arcs.size());
    for (std::uint32_t a = 0; a < arcList.arcs.size(); ++a) {
        auto [highway, maxspeed] = tagsFor(arcList.arcs[a]);
        if (maxspeed.empty()) {
            index.kindOfArc[a] = highway;
            continue;
        }
        // The class belongs in the key because one maxspeed can go with two classes: 64.9 and 65.1
        // km/h may both become "65", but under tertiary and secondary.
        const std::string key = std::to_string(highway) + ' ' + maxspeed;
        // The size before the push is the index the new kind will get; for a known key, emplace
        // leaves the earlier number in place.
        const auto [entry, added] =
            kindOfText.emplace(key, static_cast<std::uint32_t>(index.kinds.size()));
        if (added)
            index.kinds.push_back({writtenClasses[highway].name, maxspeed});
        index.kindOfArc[a] = entry->second;
    }
    return index;
}

// The unused arc from `tail` to `head` of the given kind, if any.
std::uint32_t findArc(const Graph::ArcList& arcList, const ArcIndex& index,
                      const std::vector<bool>& used, std::uint32_t tail, std::uint32_t head,
                      std::uint32_t kind) {
    for (std::uint32_t slot = index.firstOut[tail]; slot < index.firstOut[tail + 1]; ++slot) {
        const std::uint32_t a = index.arcOfSlot[slot];
        // Skipping used arcs lets parallel arcs between the same two nodes each find a partner of
        // their own.
        if (!used[a] && arcList.arcs[a].head == head && index.kindOfArc[a] == kind)
            return a;
    }
    return noArc;
}

class OSMFileWriter {
public:
    // The option is set on the member `file` before the writer is made from it, which relies on
    // `file` being declared first. A file of that name is overwritten.
    explicit OSMFileWriter(const std::string& fileName)
        : file(fileName), writer(withoutMetadata(file), header(), osmium::io::overwrite::allow) {}

    void node(std::int64_t id, const Geometry::Point& position) {
        {
            // The builder completes its object when it is destroyed, so its block must end before
            // commit. Location takes the longitude first.
            osmium::builder::NodeBuilder builder{buffer};
            builder.set_id(id);
            builder.set_location(osmium::Location{position.longitude, position.latitude});
        }
        commit();
    }

    void way(std::int64_t id, const std::vector<std::uint32_t>& nodes, const WayTags& tags,
             bool oneway) {
        {
            osmium::builder::WayBuilder builder{buffer};
            builder.set_id(id);
            {
                // The node list must be closed before the tag list opens, as libosmium builds one
                // part of an object at a time; hence the inner block.
                osmium::builder::WayNodeListBuilder nodeList{builder};
                for (std::uint32_t node : nodes)
                    nodeList.add_node_ref(std::int64_t{node} + 1);
            }
            osmium::builder::TagListBuilder tagList{builder};
            tagList.add_tag("highway", tags.highway);
            if (!tags.maxspeed.empty())
                tagList.add_tag("maxspeed", tags.maxspeed);
            // Motorways are one-way unless tagged otherwise.
            if (oneway)
                tagList.add_tag("oneway", "yes");
            else if (tags.highway == "motorway")
                tagList.add_tag("oneway", "no");
        }
        commit();
    }

    // Errors in the last writes surface here as exceptions, whereas the writer's destructor would
    // swallow them.
    void close() {
        if (buffer.committed() > 0)
            writer(std::move(buffer));
        writer.close();
    }

private:
    static constexpr std::size_t bufferBytes = 4 << 20;

    static osmium::io::File& withoutMetadata(osmium::io::File& file) {
        file.set("add_metadata", "false");
        return file;
    }
    static osmium::io::Header header() {
        osmium::io::Header header;
        header.set("generator", "Orvane");
        return header;
    }

    void commit() {
        buffer.commit();
        // The extra 64 KiB let the object that crosses the limit fit without growing the buffer. A
        // moved-from buffer cannot be filled again, so a new one takes its place.
        if (buffer.committed() >= bufferBytes) {
            writer(std::move(buffer));
            buffer = osmium::memory::Buffer{bufferBytes + (64 << 10),
                                            osmium::memory::Buffer::auto_grow::yes};
        }
    }

    osmium::io::File file;
    osmium::io::Writer writer;
    osmium::memory::Buffer buffer{bufferBytes + (64 << 10), osmium::memory::Buffer::auto_grow::yes};
};

// Chains the arcs into ways: from each unused arc, a way goes on through
// further unused arcs of the same kind and direction, up to OSM's limit of
// 2000 nodes per way. A pair of opposite arcs of one kind becomes one
// segment of a two-way way.
void writeWays(const Graph::ArcList& arcList, OSMFileWriter& out) {
    const ArcIndex index = indexArcs(arcList);
    std::vector<bool> used(arcList.arcs.size(), false);
    std::vector<std::uint32_t> nodes;
    std::int64_t wayId = 0;
    constexpr std::size_t maxNodesPerWay = 2000;

    for (std::uint32_t start = 0; start < arcList.arcs.size(); ++start) {
        if (used[start])
            continue;
        const std::uint32_t kind = index.kindOfArc[start];
        // Marked before the search for its opposite, so that an arc from a node to itself is not
        // found as its own way back.
        used[start] = true;
        const Graph::ArcList::Arc& first = arcList.arcs[start];
        const std::uint32_t back = findArc(arcList, index, used, first.head, first.tail, kind);
        const bool twoWay = back != noArc;
        if (twoWay)
            used[back] = true;
        nodes.assign({first.tail, first.head});
        // A way grows only at its end. With arcs 0-1, 1-0, 1-2 and 2-1 of one kind, the first
        // takes 1-0 along, then 1-2 takes 2-1, and one two-way way 0, 1, 2 results.
        while (nodes.size() < maxNodesPerWay) {
            const std::uint32_t at = nodes.back();
            std::uint32_t step = noArc;
            std::uint32_t stepBack = noArc;
            for (std::uint32_t slot = index.firstOut[at]; slot < index.firstOut[at + 1]; ++slot) {
                const std::uint32_t a = index.arcOfSlot[slot];
                if (used[a] || index.kindOfArc[a] != kind)
                    continue;
                const std::uint32_t opposite =
                    findArc(arcList, index, used, arcList.arcs[a].head, at, kind);
                // The oneway tag holds for a whole way, so an arc fits only if it has an opposite
                // exactly when the first arc had one.
                if ((opposite != noArc) == twoWay) {
                    step = a;
                    stepBack = opposite;
                    break;
                }
            }
            if (step == noArc)
                break;
            used[step] = true;
            if (twoWay)
                used[stepBack] = true;
            nodes.push_back(arcList.arcs[step].head);
        }
        out.way(++wayId, nodes, index.kinds[kind], !twoWay);
    }
}

// Keeps the promise of a one-line error when an exception's text has several.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

bool writeOSM(const std::string& fileName, const Graph::ArcList& arcList, std::string& error) {
    try {
        OSMFileWriter out(fileName);
        for (std::size_t node = 0; node < arcList.positions.size(); ++node)
            out.node(static_cast<std::int64_t>(node) + 1, arcList.positions[node]);
        writeWays(arcList, out);
        out.close();
    } catch (const std::exception& exception) {
        error = fileName + ": " + oneLine(exception.what());
        return false;
    }
    return true;
}

// Spells the graph out as an arc list, giving each arc the tail that the graph implies by its
// position, and leaves the rest to the other form.
bool writeOSM(const std::string& fileName, const Graph::RoadGraph& graph, std::string& error) {
    Graph::ArcList arcList;
    arcList.positions = graph.positions();
    arcList.arcs.reserve(graph.numArcs());
    const Graph::RoadGraph::Views& arrays = graph.arrays();
    for (std::uint32_t tail = 0; tail < graph.numNodes(); ++tail)
        for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc)
            arcList.arcs.push_back(
                {tail, graph.head(arc), arrays.lengthInCm[arc], arrays.travelTimeInMs[arc]});
    return writeOSM(fileName, arcList, error);
}

} // namespace Import
