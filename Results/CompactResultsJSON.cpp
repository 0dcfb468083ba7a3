/*
 * Writes results as one compact JSON string, with no spaces or line breaks between the tokens.
 * Paths and nodes name their points by id, which is looked up in the point list, and an id outside
 * that list is skipped with a warning. The functions append to one shared Writer, so the order of
 * their calls is the order of the output, and each one sets its own commas and brackets.
 */
#include "Results/CompactResultsJSON.h"

#include "Results/JSONEscape.h"

#include <charconv>
#include <cstddef>
#include <iostream>
#include <utility>

namespace {

// Appends to one string; numbers go straight into it, no stream between.
class Writer {
public:
    void raw(const char* text) { out.append(text); }
    void text(const std::string& value) {
        out.push_back('"');
        out.append(JSON::escape(value));
        out.push_back('"');
    }
    // The name is not escaped, so this is for fixed names only; names that come from data, such as
    // those of the parameters, go through text().
    void key(const char* name) {
        out.push_back('"');
        out.append(name);
        out.append("\":");
    }
    void number(double value) {
        // The shortest form of a double that reads back to the same value takes at most 24
        // characters, so 32 are enough. to_chars writes no terminating zero, which is why the end
        // pointer is used below.
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof(digits), value);
        out.append(digits, result.ptr);
    }
    // "lat,lon", after a comma unless it is the first pair.
    void pair(const Geometry::Point& point, bool first) {
        if (!first)
            out.push_back(',');
        number(point.latitude);
        out.push_back(',');
        number(point.longitude);
    }
    void infoAndColor(const std::string& info, const std::string& color) {
        key("Info");
        text(info);
        raw(",");
        key("Color");
        text(color);
    }

    std::string out;
};

// Has to be asked before points is indexed: with 5 points the ids 0 to 4 pass and 5 does not.
bool isKnownNode(NodeId nodeId, const std::vector<Geometry::Point>& points) {
    if (nodeId < points.size())
        return true;
    std::cout << "WARNING! Node id " << nodeId << " is outside the point list of " << points.size()
              << " points, entry skipped" << std::endl;
    return false;
}

void writePaths(Writer& json, const Result& result, const std::vector<Geometry::Point>& points) {
    json.key("Pathes");
    json.raw("[");
    bool firstPath = true;
    // Opens an entry for both kinds of path. They share one array and one firstPath flag, so the
    // comma is right even when the first list is empty.
    const auto head = [&](const std::string& info, const std::string& color) {
        json.raw(firstPath ? "{" : ",{");
        firstPath = false;
        json.infoAndColor(info, color);
        json.raw(",");
        json.key("Coordinates");
        json.raw("[");
    };
    for (const Result::Path& path : result.paths) {
        head(path.info, path.color);
        bool first = true;
        for (const NodeId nodeId : path.nodeIds) {
            if (isKnownNode(nodeId, points)) {
                json.pair(points[nodeId], first);
                // Cleared only once a pair has been written, so a skipped id at the start of a
                // path leaves no stray comma.
                first = false;
            }
        }
        json.raw("]}");
    }
    for (const Result::CoordinatePath& path : result.coordinatePaths) {
        head(path.info, path.color);
        bool first = true;
        for (const Geometry::Point& coordinate : path.coordinates) {
            json.pair(coordinate, first);
            first = false;
        }
        json.raw("]}");
    }
    json.raw("]");
}

// Puts neighbouring nodes with the same info and color into one entry. Only runs are merged: nodes
// of kinds A, A, B, A give three entries, and the order of the nodes is kept.
void writeNodes(Writer& json, const Result& result, const std::vector<Geometry::Point>& points) {
    json.key("Nodes");
    json.raw("[");
    const Result::Node* groupStart = nullptr;
    bool firstInGroup = true;
    for (const Result::Node& node : result.nodes) {
        // Skipped before the group test, so an unknown node neither opens nor ends a group.
        if (!isKnownNode(node.nodeId, points))
            continue;
        if (groupStart == nullptr || node.info != groupStart->info ||
            node.color != groupStart->color) {
            // A later group first closes the coordinates and the object of the one before it.
            json.raw(groupStart == nullptr ? "{" : "]},{");
            groupStart = &node;
            json.infoAndColor(node.info, node.color);
            json.raw(",");
            json.key("Coordinates");
            json.raw("[");
            firstInGroup = true;
        }
        json.pair(points[node.nodeId], firstInGroup);
        firstInGroup = false;
    }
    // With no node written only the array is open; otherwise the last group must be closed as
    // well.
    json.raw(groupStart == nullptr ? "]" : "]}]");
}

void writeResult(Writer& json, const Result& result, const std::vector<Geometry::Point>& points) {
    json.raw("{");
    json.infoAndColor(result.info, result.color);
    json.raw(",");
    writePaths(json, result, points);
    json.raw(",");
    writeNodes(json, result, points);
    json.raw(",");
    json.key("Function");
    json.raw("[");
    bool first = true;
    // Samples of the function are held as points, with X in the longitude and Y in the latitude.
    for (const Geometry::Point& sample : result.function) {
        json.raw(first ? "{" : ",{");
        first = false;
        json.key("X");
        json.number(sample.longitude);
        json.raw(",");
        json.key("Y");
        json.number(sample.latitude);
        json.raw("}");
    }
    json.raw("],");
    json.key("Parameter");
    json.raw("{");
    first = true;
    for (const auto& [name, value] : result.parameters) {
        if (!first)
            json.raw(",");
        first = false;
        json.text(name);
        json.raw(":");
        json.text(value);
    }
    json.raw("}}");
}

} // namespace

std::string resultsToCompactJSON(const std::vector<Result>& results,
                                 const std::vector<Geometry::Point>& points) {
    Writer json;
    // Counts the points named by id to size the buffer: 1000 of them reserve 40256 bytes.
    // Coordinate paths and function samples are not counted; the string grows if they need more.
    std::size_t nodes = 0;
    for (const Result& result : results) {
        nodes += result.nodes.size();
        for (const Result::Path& path : result.paths)
            nodes += path.nodeIds.size();
    }
    // About 40 bytes a node; one allocation for a search space.
    json.out.reserve(256 + 40 * nodes);
    json.raw("{\"ResultSet\":[");
    for (std::size_t r = 0; r < results.size(); ++r) {
        if (r > 0)
            json.raw(",");
        writeResult(json, results[r], points);
    }
    json.raw("]}");
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // text would be copied.
    return std::move(json.out);
}
