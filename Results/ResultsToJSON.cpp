/*
 * Turns results into one JSON document by passing a single JSONString through nested helpers, so
 * the order of calls is the order of the text. Each result is written as a complete object, and
 * its node ids are checked against the point list before they are used as an index. Free
 * coordinates and function samples carry their own values and skip that check.
 */
#include "Results/ResultsToJSON.h"

#include "Results/JSONString.h"

#include <cstddef>
#include <iostream>

namespace {

// Only ids the producer got wrong reach here; reading past the list would
// send garbage or crash the request, so the entry is left out instead.
bool isKnownNode(NodeId nodeId, const std::vector<Geometry::Point>& points) {
    if (nodeId < points.size()) {
        return true;
    }
    std::cout << "WARNING! Node id " << nodeId << " is outside the point list of " << points.size()
              << " points, entry skipped" << std::endl;
    return false;
}

void writePosition(JSONString& json, const Geometry::Point& point) {
    json.startNewObject();
    json.addQualifierWithValue("Lat", point.latitude);
    json.addQualifierWithValue("Lon", point.longitude);
    json.endObject();
}

// Leaves the object and its "Nodes" array open: the caller writes only positions next, then calls
// writePathTail, even when the path has no position to write.
void writePathHead(JSONString& json, const std::string& info, const std::string& color) {
    json.startNewObject();
    json.addQualifierWithValue("Info", info);
    json.addQualifierWithValue("Color", color);
    json.addQualifier("Nodes");
    json.startNewArray();
}

void writePathTail(JSONString& json) {
    json.endArray();
    json.endObject();
}

void writeResult(JSONString& json, const Result& result,
                 const std::vector<Geometry::Point>& points) {
    json.startNewObject();
    json.addQualifierWithValue("Info", result.info);
    json.addQualifierWithValue("Color", result.color);

    // Index paths and coordinate paths share one array; the front-end draws
    // both kinds alike.
    json.addQualifier("Pathes");
    json.startNewArray();
    for (const Result::Path& path : result.paths) {
        writePathHead(json, path.info, path.color);
        for (const NodeId nodeId : path.nodeIds) {
            // With three points, the ids 0, 9, 2 give the positions of 0 and 2, now neighbours in
            // the array; the path itself stays, even if no id is left.
            if (isKnownNode(nodeId, points)) {
                writePosition(json, points[nodeId]);
            }
        }
        writePathTail(json);
    }
    for (const Result::CoordinatePath& path : result.coordinatePaths) {
        writePathHead(json, path.info, path.color);
        for (const Geometry::Point& coordinate : path.coordinates) {
            writePosition(json, coordinate);
        }
        writePathTail(json);
    }
    json.endArray();

    json.addQualifier("Nodes");
    json.startNewArray();
    for (const Result::Node& node : result.nodes) {
        // Checked before the object is opened, so a skipped node leaves neither an empty object
        // nor a "Pos" key without a value.
        if (!isKnownNode(node.nodeId, points)) {
            continue;
        }
        json.startNewObject();
        json.addQualifierWithValue("Info", node.info);
        json.addQualifierWithValue("Color", node.color);
        json.addQualifier("Pos");
        writePosition(json, points[node.nodeId]);
        json.endObject();
    }
    json.endArray();

    json.addQualifier("Function");
    json.startNewArray();
    for (const Geometry::Point& sample : result.function) {
        json.startNewObject();
        json.addQualifierWithValue("X", sample.longitude);
        json.addQualifierWithValue("Y", sample.latitude);
        json.endObject();
    }
    json.endArray();

    json.addQualifier("Parameter");
    json.startNewObject();
    // Names become keys of one object, so a name listed twice is written twice; values are quoted
    // texts, even those that look like numbers.
    for (const auto& [name, value] : result.parameters) {
        json.addQualifierWithValue(name, value);
    }
    json.endObject();

    json.endObject();
}

} // namespace

std::string resultsToJSON(const std::vector<Result>& results,
                          const std::vector<Geometry::Point>& points) {
    JSONString json;
    json.startNewObject();
    json.addQualifier("ResultSet");
    json.startNewArray();
    // Without results the loop writes nothing, and the document still holds an empty "ResultSet"
    // array.
    for (const Result& result : results) {
        writeResult(json, result, points);
    }
    json.endArray();
    json.endObject();
    return json.getString();
}
