/*
 * Tests for the compact JSON form of results, which writes coordinates as flat lists of latitude
 * and longitude and merges neighbouring nodes of equal text and colour. One test fixes the output
 * byte for byte, including the warning for an unknown node. The other parses the compact and the
 * indented form, regroups the indented one into the compact layout and rounds the compact numbers
 * to ten digits, so that both can be compared as data.
 */
#include "Results/CompactResultsJSON.h"
#include "Results/ResultsToJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Geometry::Point;
using nlohmann::json;

// Node ids index this list, so 0 to 5 are valid. Some coordinates need up to 17 significant
// digits, which shows whether a writer shortens them.
const std::vector<Point> points = {
    Point(49.013747, 8.420266),
    Point(0.1, -0.30000000000000004),
    Point(2, 2),
    Point(-89.99999999999999, 179.99999999999997),
    Point(4, 4),
    Point(49.009232, 8.403902),
};

TEST(CompactResultsJSON, WritesTheWorkedExampleByteForByte) {
    Result result("Hello World", "009682");
    result.paths.emplace_back("A Path", "DF9B1B", std::vector<NodeId>{0, 5});
    result.coordinatePaths.push_back({"Line", "A3107C", {Point(49.01, 8.41)}});
    // Nodes 1 and 3 end up in one group, as 7 is skipped. Node 4 has the same text and colour but
    // comes after node 2, so it opens a group of its own: merging looks at neighbours only and
    // keeps the order.
    result.nodes.emplace_back("Source", "4664AA", 0);
    result.nodes.emplace_back("", "C0C0C0", 1);
    result.nodes.emplace_back("", "C0C0C0", 3);
    result.nodes.emplace_back("", "C0C0C0", 7);
    result.nodes.emplace_back("T\"", "C0C0C0", 2);
    result.nodes.emplace_back("", "C0C0C0", 4);
    // The point's first number comes out as Y and its second as X.
    result.function.push_back(Point(0.5, 1));
    result.parameters.emplace_back("anInt", "42");

    // Capturing has to start before the call, since the warning is printed while the document is
    // made.
    testing::internal::CaptureStdout();
    // The second result has no content and shows that empty lists and parameters are still
    // written, as [] and {}.
    const std::string document = resultsToCompactJSON({result, Result("Empty", "000000")}, points);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING! Node id 7 is outside the point list of 6 points, entry skipped\n");
    EXPECT_EQ(
        document,
        R"({"ResultSet":[{"Info":"Hello World","Color":"009682","Pathes":[)"
        R"({"Info":"A Path","Color":"DF9B1B","Coordinates":[49.013747,8.420266,49.009232,8.403902]},)"
        R"({"Info":"Line","Color":"A3107C","Coordinates":[49.01,8.41]}],)"
        R"("Nodes":[{"Info":"Source","Color":"4664AA","Coordinates":[49.013747,8.420266]},)"
        R"({"Info":"","Color":"C0C0C0","Coordinates":[0.1,-0.30000000000000004,)"
        R"(-89.99999999999999,179.99999999999997]},)"
        R"({"Info":"T\"","Color":"C0C0C0","Coordinates":[2,2]},)"
        R"({"Info":"","Color":"C0C0C0","Coordinates":[4,4]}],)"
        R"("Function":[{"X":1,"Y":0.5}],"Parameter":{"anInt":"42"}},)"
        R"({"Info":"Empty","Color":"000000","Pathes":[],"Nodes":[],"Function":[],"Parameter":{}}]})");
}

// A number as the indented form writes it: ten significant digits.
double tenDigits(double value) {
    // Ten digits with sign, point and exponent take fewer than 20 characters, so the buffer
    // suffices. For example, -0.30000000000000004 becomes -0.3 and -89.99999999999999 becomes -90.
    char text[32];
    std::snprintf(text, sizeof(text), "%.10g", value);
    return std::stod(text);
}

// The indented document with each node and path point as the compact form
// groups them, so that both forms can be compared as data.
json grouped(const json& indented) {
    // Works on a copy, as the argument is const and the loops replace members in place.
    json result = indented;
    for (json& entry : result["ResultSet"]) {
        for (json& path : entry["Pathes"]) {
            json coordinates = json::array();
            for (const json& node : path["Nodes"]) {
                coordinates.push_back(node["Lat"]);
                coordinates.push_back(node["Lon"]);
            }
            path.erase("Nodes");
            path["Coordinates"] = coordinates;
        }
        json groups = json::array();
        for (const json& node : entry["Nodes"]) {
            // The test for an empty list must come first, because back() needs an element.
            // Comparing with the last group alone keeps equal nodes apart when another stands
            // between them.
            if (groups.empty() || groups.back()["Info"] != node["Info"] ||
                groups.back()["Color"] != node["Color"])
                groups.push_back({{"Info", node["Info"]},
                                  {"Color", node["Color"]},
                                  {"Coordinates", json::array()}});
            groups.back()["Coordinates"].push_back(node["Pos"]["Lat"]);
            groups.back()["Coordinates"].push_back(node["Pos"]["Lon"]);
        }
        entry["Nodes"] = groups;
    }
    return result;
}

TEST(CompactResultsJSON, SaysWhatTheIndentedFormSaysWithExactNumbers) {
    Result result("Search", "009682");
    result.paths.emplace_back("Route", "DF9B1B", std::vector<NodeId>{0, 1, 5});
    // Node 2 gets a different text, so the six nodes fall into groups of two, one and three.
    for (NodeId node = 0; node < points.size(); ++node)
        result.nodes.emplace_back(node == 2 ? "two" : "", "C0C0C0", node);
    result.parameters.emplace_back("Settled nodes", "6");
    // The quote, line break and control byte must survive escaping and parsing in both forms.
    result.parameters.emplace_back("na\"me\n", "\x1b value");
    Result second("Other", "000000");
    second.function = {Point(1.5, -2), Point(0.1, 0.2)};

    const json compact = json::parse(resultsToCompactJSON({result, second}, points));
    // The indented form has ten significant digits: compared within those.
    const json indented = grouped(json::parse(resultsToJSON({result, second}, points)));
    const auto& nodes = compact["ResultSet"][0]["Nodes"];
    ASSERT_EQ(nodes.size(), 3u);
    std::vector<double> read;
    for (const json& group : nodes)
        for (const json& value : group["Coordinates"])
            read.push_back(value.get<double>());
    std::vector<double> exact;
    for (const Point& point : points) {
        exact.push_back(point.latitude);
        exact.push_back(point.longitude);
    }
    // Compared without tolerance: each coordinate must read back as the very same double.
    EXPECT_EQ(read, exact);
    // Rounds a copy of the compact document, because the indented one has already lost the further
    // digits.
    json rounded = compact;
    for (json& entry : rounded["ResultSet"]) {
        for (json& path : entry["Pathes"])
            for (json& value : path["Coordinates"])
                value = tenDigits(value.get<double>());
        for (json& group : entry["Nodes"])
            for (json& value : group["Coordinates"])
                value = tenDigits(value.get<double>());
    }
    // The parser may read -90 as an integer where the rounded side holds a double; the JSON
    // library compares such numbers by value.
    EXPECT_EQ(rounded, indented);
}

} // namespace
