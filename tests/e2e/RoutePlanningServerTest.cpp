// The route-planning server on the shipped Monaco extract, as the front-end
// and other programs meet it over HTTP. Expected answers come from the same
// import done here and from brute force: the nearest node by a scan, the
// distance by the reference search.
#include "ProgramTest.h"

#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/HaversineDistance.h"
#include "Import/RoadGraphLoader.h"
#include "Routing/ReferenceDijkstra.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

using namespace Testing;

namespace {

const std::string program = ROUTE_PLANNING_PROGRAM;
const std::string fixtureRoot = FIXTURE_ROOT;
// The same string is handed to the server and expected back in its console lines, so both must
// keep one spelling of the path.
const std::string monaco = MONACO_FILE;

// The headers end at the first blank line. `find` gives the start of its four characters, so
// adding 4 lands on the first byte of the body.
std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// The text has exactly `decimals` digits after the point, trailing zeros included: 43.7 with 5
// becomes "43.70000". Tests use it both for coordinates in queries and for expected figures, which
// are compared as strings. A longer text than the buffer holds would be cut short, not written
// past its end.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// A result's marked nodes, read from either form of the "ResultSet": an
// object per node with "Pos", or groups of nodes with flat "Coordinates".
struct ShownNode {
    std::string info;
    Geometry::Point position;
};

// The form is chosen for each entry, not once for the result. In a group, every pair of numbers
// becomes a node of its own carrying the group's "Info", so the size of the returned list counts
// nodes in either form. The checks against "Settled nodes" and "Reached nodes" depend on that.
std::vector<ShownNode> nodesOf(const nlohmann::json& result) {
    std::vector<ShownNode> nodes;
    // The json is const, so `operator[]` cannot add a missing key: the caller must pass a result
    // that has "Nodes".
    for (const auto& entry : result["Nodes"]) {
        if (entry.contains("Pos")) {
            nodes.push_back({entry["Info"], Geometry::Point(entry["Pos"]["Lat"].get<double>(),
                                                            entry["Pos"]["Lon"].get<double>())});
            continue;
        }
        const auto& coordinates = entry["Coordinates"];
        // Latitude and longitude alternate in the flat list. Testing `i + 1` keeps the second of
        // each pair in range, so an empty list gives no nodes and an odd last number is ignored.
        for (std::size_t i = 0; i + 1 < coordinates.size(); i += 2)
            nodes.push_back({entry["Info"], Geometry::Point(coordinates[i].get<double>(),
                                                            coordinates[i + 1].get<double>())});
    }
    return nodes;
}

// A path's positions, from either form.
std::vector<Geometry::Point> pointsOf(const nlohmann::json& path) {
    std::vector<Geometry::Point> points;
    // Here the form is decided once for the whole path. A path with no positions gives an empty
    // list, which the test of the search limit accepts as no route.
    if (path.contains("Coordinates")) {
        const auto& coordinates = path["Coordinates"];
        for (std::size_t i = 0; i + 1 < coordinates.size(); i += 2)
            points.emplace_back(coordinates[i].get<double>(), coordinates[i + 1].get<double>());
        return points;
    }
    for (const auto& node : path["Nodes"])
        points.emplace_back(node["Lat"].get<double>(), node["Lon"].get<double>());
    return points;
}

// The import runs on the first call only. Later calls, from whichever test in this process, get a
// reference to the same graph, which stays valid until the program ends.
const Graph::RoadGraph& monacoGraph() {
    static const Import::LoadedRoadGraph loaded = [] {
        Import::LoadedRoadGraph graph;
        std::string error;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed import is
        // recorded here and the graph is returned as it stands.
        EXPECT_TRUE(Import::loadRoadGraph(monaco, {}, graph, error)) << error;
        return graph;
    }();
    return loaded.graph;
}

// Node 0 is the first candidate and only a strictly smaller distance replaces it, so among equally
// near nodes the lowest number wins. An empty graph would also give 0, which is no valid node
// then; callers look up the position of the result without checking.
std::uint32_t nearestByScan(const Geometry::Point& p) {
    const Graph::RoadGraph& graph = monacoGraph();
    std::uint32_t best = 0;
    for (std::uint32_t v = 1; v < graph.numNodes(); ++v) {
        if (Geometry::geoDistanceInCM(p, graph.position(v)) <
            Geometry::geoDistanceInCM(p, graph.position(best)))
            best = v;
    }
    return best;
}

// GoogleTest makes a new fixture object for each test, so each one has a server process and a port
// of its own, and no test sees state that another left in a server's memory.
class RoutePlanningServer : public ::testing::Test {
protected:
    void SetUp() override {
        port = freePort();
        // The value after "-s" and the "500.0 m" in the expected refusal of a far position belong
        // together: change one and the other must follow.
        server = std::make_unique<ServerProcess>(
            program, std::vector<std::string>{"-d", fixtureRoot, "-m", monaco, "-p",
                                              std::to_string(port), "-s", "500"});
        // A fatal failure in SetUp skips the test body but still runs TearDown. `server` is
        // assigned before this line, so TearDown has a process to stop even then.
        ASSERT_TRUE(waitUntilListening(*server, port, 60s)) << server->console();
        // The hierarchies are built behind the listening server, length last
        // (seconds under the sanitizers); until then their queries answer 503.
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        // The query asks for travelTime=false, the length metric. Since that one is built last, a
        // 200 here means the travel-time queries of the same hierarchy are ready as well. `rfind`
        // with position 0 can match only at the start, so it serves as a test for a prefix.
        for (const char* hierarchy :
             {"contractionHierarchies", "customizableContractionHierarchies"})
            while (get(port, std::string("/") + hierarchy +
                                 "?SourceLat=43.73934&SourceLon=7.42745&TargetLat="
                                 "43.72930&TargetLon=7.41600&searchSpace=false&travelTime=false")
                       .rfind("HTTP/1.1 200 OK\r\n", 0) != 0) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server->console();
                std::this_thread::sleep_for(50ms);
            }
    }
    void TearDown() override {
        // The key press is what ends the server, so it must come before the wait. Every test
        // thereby also checks that the server leaves with exit code 0 after the queries it was
        // sent.
        server->press();
        EXPECT_EQ(server->waitForExit(), 0) << server->console();
    }

    int port = 0;
    // Held by pointer because the process needs the port, which is not known until SetUp has run.
    std::unique_ptr<ServerProcess> server;
};

// The casino and the port of Fontvieille, a few dozen metres off the road.
const Geometry::Point casino(43.73934, 7.42745);
const Geometry::Point fontvieille(43.72930, 7.41600);

// The catalogue's keys of the algorithms that take the route parameters.
std::vector<std::string> routeAlgorithms(const nlohmann::json& catalogue) {
    // An algorithm counts as a route algorithm when it lists a "checkReference" parameter, so a
    // newly added one joins the tests below without a change here. The isochrone has no such
    // parameter and is left out.
    std::vector<std::string> keys;
    for (const auto& algorithm : catalogue["Algorithms"]) {
        for (const auto& parameter : algorithm["Parameter"])
            if (parameter["Name"] == "checkReference")
                keys.push_back(algorithm["Key"]);
    }
    return keys;
}

// Positions are sent with five decimals. The casino and Fontvieille have no more than that, so the
// server receives the very position that `nearestByScan` uses here; a finer one would be rounded
// for the server alone. `extra` is appended unchanged, so it must start with "&" unless it is
// empty.
std::string query(const std::string& algorithm, const Geometry::Point& s, const Geometry::Point& t,
                  const std::string& extra) {
    return "/" + algorithm + "?SourceLat=" + fixed(s.latitude, 5) +
           "&SourceLon=" + fixed(s.longitude, 5) + "&TargetLat=" + fixed(t.latitude, 5) +
           "&TargetLon=" + fixed(t.longitude, 5) + extra;
}

} // namespace

TEST_F(RoutePlanningServer, StartsWithTheNetworkAndListsItsAlgorithms) {
    // The counts belong to this extract. With another map they change, and so does the highest arc
    // id, 25466, in the closure refusals further down.
    EXPECT_TRUE(server->waitForConsole("Road network " + monaco + ": 14,324 nodes, 25,467 arcs"))
        << server->console();
    const auto catalogue = nlohmann::json::parse(bodyOf(get(port, "/algorithms_information")));
    // Algorithm key to parameter name to "type=default", for example "checkReference" to
    // "bool=false". Comparing whole inner maps catches a missing or an extra parameter as well as
    // a changed type or default.
    std::map<std::string, std::map<std::string, std::string>> defaults;
    for (const auto& algorithm : catalogue["Algorithms"]) {
        for (const auto& parameter : algorithm["Parameter"])
            defaults[algorithm["Key"]][parameter["Name"]] =
                parameter["Type"].get<std::string>() + "=" +
                parameter["DefaultValue"].get<std::string>();
    }
    const std::map<std::string, std::string> routeParameters = {{"checkReference", "bool=false"},
                                                                {"closures", "string="},
                                                                {"maxSettled", "int=0"},
                                                                {"searchSpace", "bool=true"},
                                                                {"travelTime", "bool=true"}};
    const std::vector<std::string> routes = routeAlgorithms(catalogue);
    // The shipped ones at least; any other listed is checked alike below.
    for (const char* key : {"dijkstra", "astar", "bidirectionalDijkstra", "contractionHierarchies",
                            "alt", "customizableContractionHierarchies"})
        EXPECT_NE(std::find(routes.begin(), routes.end(), key), routes.end()) << key;
    // The comparison is exact: a parameter added to just one route algorithm fails here until the
    // expected table and the other algorithms have it too.
    for (const std::string& key : routes)
        EXPECT_EQ(defaults[key], routeParameters) << key;
    const std::map<std::string, std::string> isochroneParameters = {{"bands", "int=5"},
                                                                    {"budget", "double=5"},
                                                                    {"closures", "string="},
                                                                    {"phast", "bool=true"},
                                                                    {"travelTime", "bool=true"}};
    // If the isochrone were not listed, `operator[]` would create an empty map, which fails the
    // comparison.
    EXPECT_EQ(defaults["isochrone"], isochroneParameters);
    // Entries of `defaults` come from the loop over parameters, so a count of 1 means that the
    // servlet is listed with at least one parameter.
    EXPECT_EQ(defaults.count("halloWorldServlet"), 1u);
    EXPECT_EQ(defaults.count("jsonservlet"), 1u);

    // The box of the graph's nodes, not of the eight demonstration points.
    const auto box = nlohmann::json::parse(bodyOf(get(port, "/bounding_box")));
    // A thousandth of a degree of latitude is about 111 m.
    EXPECT_NEAR(box["Min"]["Latitude"].get<double>(), 43.715, 1e-3);
    EXPECT_NEAR(box["Min"]["Longitude"].get<double>(), 7.349, 1e-3);
    EXPECT_NEAR(box["Max"]["Latitude"].get<double>(), 43.770, 1e-3);
    EXPECT_NEAR(box["Max"]["Longitude"].get<double>(), 7.4904, 1e-3);
}

TEST_F(RoutePlanningServer, RoutesBetweenTheNearestNodesWithTheReferenceDistance) {
    const Graph::RoadGraph& graph = monacoGraph();
    const std::uint32_t source = nearestByScan(casino);
    const std::uint32_t target = nearestByScan(fontvieille);
    // The reference gives one distance per node, in hundredths of a metre for length and in
    // milliseconds for travel time. Hence the divisions by 100 and 1000 below: 215043 would be
    // expected as "2150.43" m.
    const std::uint64_t length =
        Routing::referenceDistances(graph, Graph::Metric::Length, source)[target];
    const std::uint64_t time =
        Routing::referenceDistances(graph, Graph::Metric::TravelTime, source)[target];

    struct Case {
        std::string algorithm;
        // The text of the travelTime parameter: "true" asks for the fastest route, "false" for the
        // shortest.
        std::string metric;
    };
    std::vector<Case> cases;
    for (const std::string& key :
         routeAlgorithms(nlohmann::json::parse(bodyOf(get(port, "/algorithms_information")))))
        for (const char* metric : {"true", "false"})
            cases.push_back({key, metric});
    // Without this, an empty catalogue would leave the loop with nothing to check and the test
    // would pass. The six algorithms required by the first test alone make 12 cases.
    ASSERT_GE(cases.size(), 10u);
    for (const Case& c : cases) {
        const std::string answer = get(port, query(c.algorithm, casino, fontvieille,
                                                   "&checkReference=true&travelTime=" + c.metric));
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", 0), 0u)
            << answer.substr(0, 200);
        // `auto` copies the element. A reference would dangle, because the parsed document is a
        // temporary that is gone after this statement.
        const auto result = nlohmann::json::parse(bodyOf(answer))["ResultSet"][0];
        const std::vector<Geometry::Point> route = pointsOf(result["Pathes"][0]);
        // Fatal, because `front()` and `back()` below need a route that is not empty.
        ASSERT_GE(route.size(), 2u) << c.algorithm;
        // Coordinates go out with at least 10 significant digits.
        EXPECT_NEAR(route.front().latitude, graph.position(source).latitude, 1e-7);
        EXPECT_NEAR(route.front().longitude, graph.position(source).longitude, 1e-7);
        EXPECT_NEAR(route.back().latitude, graph.position(target).latitude, 1e-7);
        EXPECT_NEAR(route.back().longitude, graph.position(target).longitude, 1e-7);
        const auto& parameters = result["Parameter"];
        // The route, and the reference run beside it in the same child.
        if (c.metric == "false") {
            EXPECT_EQ(parameters["Length (m)"], fixed(length / 100.0, 2)) << c.algorithm;
            EXPECT_EQ(parameters["Reference length (m)"], fixed(length / 100.0, 2)) << c.algorithm;
        } else {
            EXPECT_EQ(parameters["Travel time (s)"], fixed(time / 1000.0, 3)) << c.algorithm;
            EXPECT_EQ(parameters["Reference travel time (s)"], fixed(time / 1000.0, 3))
                << c.algorithm;
        }
        EXPECT_EQ(parameters["Exact"], "true") << c.algorithm;
        // The snap is the straight-line distance from the requested position to the node chosen
        // for it, so a server that picked a node at another distance would show here as well as in
        // the route's ends.
        EXPECT_EQ(
            parameters["Source snap (m)"],
            fixed(Geometry::haversineDistanceInCm(casino, graph.position(source)) / 100.0, 1));
        EXPECT_EQ(
            parameters["Target snap (m)"],
            fixed(Geometry::haversineDistanceInCm(fontvieille, graph.position(target)) / 100.0, 1));
        // The search space is on by default: one node per settled node.
        EXPECT_EQ(std::to_string(nodesOf(result).size()), parameters["Settled nodes"]);
        if (c.algorithm == "alt") {
            // The landmarks, drawn as a result of their own, lie on the map.
            const auto landmarks = nlohmann::json::parse(bodyOf(answer))["ResultSet"][1];
            EXPECT_EQ(landmarks["Info"], "Landmarks");
            const std::vector<ShownNode> shown = nodesOf(landmarks);
            // Fatal, since `shown[15]` is read next. The labels count from 1, so index 15 is
            // "L16".
            ASSERT_EQ(shown.size(), 16u);
            EXPECT_EQ(shown[15].info, "L16");
            EXPECT_NEAR(shown[0].position.latitude, 43.74, 0.04);
            EXPECT_EQ(parameters["Landmarks"], "16");
        }
    }
    // Selected at the first start; the graph file converted from the map
    // keeps them for the next.
    const std::string console = server->console();
    EXPECT_TRUE(console.find("Landmarks selected in ") != std::string::npos ||
                console.find("Landmarks for length (cm) read from " + monaco + ".graph.") !=
                    std::string::npos)
        << console;
}

TEST_F(RoutePlanningServer, RefusesFarPositionsAndReportsALimitReached) {
    // The southern edge of the nodes' box is near latitude 43.715, so this point lies about 0.015
    // degrees, over 1.5 km, from any node: well beyond the limit of 500 m.
    const Geometry::Point sea(43.70, 7.45);
    // The position was sent with five decimals but comes back with six. The distance is computed
    // from the local graph, so the text follows the map rather than a figure written down here.
    const std::string body =
        "{\"Error\":\"Target position 43.700000, 7.450000 (latitude, longitude) is " +
        fixed(Geometry::haversineDistanceInCm(sea, monacoGraph().position(nearestByScan(sea))) /
                  100.0,
              1) +
        " m from the nearest node; the limit is 500.0 m.\"}";
    EXPECT_EQ(get(port, query("dijkstra", casino, sea, "")),
              "HTTP/1.1 422 Unprocessable Entity\r\nContent-Type: application/json\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);

    // Ten settled nodes are too few to get from the casino to Fontvieille. The search must stop at
    // exactly ten and still give a result that can be read, with "No route" among its parameters.
    const auto limited = nlohmann::json::parse(bodyOf(
        get(port, query("dijkstra", casino, fontvieille, "&maxSettled=10"))))["ResultSet"][0];
    // Either an empty list of paths or a first path without positions will do. The order of the
    // two tests matters: element 0 is read only if there is one.
    EXPECT_TRUE(limited["Pathes"].empty() || pointsOf(limited["Pathes"][0]).empty());
    EXPECT_EQ(limited["Parameter"]["Settled nodes"], "10");
    EXPECT_TRUE(limited["Parameter"].contains("No route"));
}

// From the source alone: PHAST and Dijkstra answer the same nodes, the ones
// the reference search puts within the budget.
TEST_F(RoutePlanningServer, IsochroneFromTheSourceAloneReachesTheReferenceNodesEitherWay) {
    // The expected number of nodes is counted here from the reference distances, then both modes
    // must report it and list that many nodes.
    const std::uint32_t source = nearestByScan(casino);
    const auto reference =
        Routing::referenceDistances(monacoGraph(), Graph::Metric::TravelTime, source);
    std::size_t within = 0;
    // The comparison adds 1 for each node within 120000 ms, which is the budget of 2 minutes in
    // the query; a node exactly on the limit counts.
    for (const std::uint64_t distance : reference)
        within += distance <= 120000;
    // Four bands over 2 minutes are half a minute each, so the fourth runs from 1.5 to 2 minutes,
    // as its label is expected to say below.
    const std::string path = "/isochrone?SourceLat=" + fixed(casino.latitude, 5) +
                             "&SourceLon=" + fixed(casino.longitude, 5) + "&budget=2&bands=4";
    // Keeps the first mode's node list as text for comparison with the second's.
    std::string nodes;
    for (const char* phast : {"true", "false"}) {
        // PHAST is answered 503 while the hierarchy is built behind the
        // listening server (a start that reads it from the file waits not).
        std::string answer = get(port, path + "&phast=" + phast);
        // At most 600 pauses of 100 ms, so about a minute plus the time of the requests. If the
        // answer is still 503 after that, the assertion below fails and prints it.
        for (int attempt = 0; attempt < 600 && answer.rfind("HTTP/1.1 503", 0) == 0; ++attempt) {
            std::this_thread::sleep_for(100ms);
            answer = get(port, path + "&phast=" + phast);
        }
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", 0), 0u)
            << answer.substr(0, 200);
        const auto result = nlohmann::json::parse(bodyOf(answer))["ResultSet"][0];
        EXPECT_EQ(result["Info"], "Isochrone");
        const auto& parameters = result["Parameter"];
        EXPECT_EQ(parameters["Reached nodes"], std::to_string(within)) << phast;
        EXPECT_EQ(parameters["Mode"], std::string(phast) == "true" ? "PHAST" : "Dijkstra");
        EXPECT_EQ(parameters["budget"], "2");
        EXPECT_TRUE(parameters.contains("Band 4 (1.5 to 2 min)")) << parameters.dump();
        ASSERT_EQ(nodesOf(result).size(), within);
        // True in the first round only, because even an empty list is dumped as "[]". In the
        // second round the texts must be equal, so the order and grouping of the nodes have to
        // agree too, not just the set.
        if (nodes.empty())
            nodes = result["Nodes"].dump();
        else
            EXPECT_EQ(result["Nodes"].dump(), nodes);
    }
}

// A few of the servlet's refusals through the real program, byte for byte:
// each of these was answered 200 (or, for latitude 91, with a distance).
TEST_F(RoutePlanningServer, RefusesQueryValuesNotInTheirExactFormWith400) {
    // A valid target, so that whatever is refused must come from the part of the query before it.
    const std::string pair = "&TargetLat=43.72930&TargetLon=7.41600";
    struct Case {
        std::string query, message;
    };
    // The messages are compared as raw JSON, not parsed, so each quote inside them needs its
    // backslash: `\\\"` in the source is `\"` in the answer. "nan" and "91" differ on purpose: the
    // first is no decimal number at all, the second is one but lies outside the range, and each
    // has its own wording.
    const std::vector<Case> cases = {
        {"/dijkstra?SourceLat=nan&SourceLon=7.42745" + pair,
         "SourceLat: \\\"nan\\\" is not a decimal latitude from -90 to 90."},
        {"/dijkstra?SourceLat=91&SourceLon=7.42745" + pair,
         "SourceLat: \\\"91\\\" is out of range; it takes a decimal latitude from -90 to 90."},
        {"/astar?SourceLat=43.73934" + pair,
         "SourceLat is given without SourceLon; a position takes both, or neither."},
        {"/contractionHierarchies?maxSettled=1e30&SourceLat=43.73934&SourceLon=7.42745" + pair,
         "maxSettled: \\\"1e30\\\" is not a whole number from 0 to 2147483647."},
        {"/bidirectionalDijkstra?travelTime=TRUE&SourceLat=43.73934&SourceLon=7.42745" + pair,
         "travelTime: \\\"TRUE\\\" is not true or false."},
    };
    for (const Case& c : cases) {
        const std::string body = "{\"Error\":\"" + c.message + "\"}";
        EXPECT_EQ(get(port, c.query), "HTTP/1.1 400 Bad Request\r\nContent-Type: "
                                      "application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body)
            << c.query;
    }
    // The values in force come back in their plain form.
    const auto parameters = nlohmann::json::parse(
        bodyOf(get(port, query("dijkstra", casino, fontvieille,
                               "&maxSettled=0010&travelTime=false"))))["ResultSet"][0]["Parameter"];
    // "0010" is accepted as decimal digits, so the leading zeros drop out and the value is 10, not
    // an octal 8.
    EXPECT_EQ(parameters["maxSettled"], "10");
    EXPECT_EQ(parameters["travelTime"], "false");
}

// Closures through the real program: refused byte for byte where they do
// not read or the algorithm cannot take them; honoured as the reference
// honours them by every other algorithm, each query in a child of its own,
// so that the next query without them answers as before.
TEST_F(RoutePlanningServer, ClosuresAreRefusedOrHonouredForTheirQueryAlone) {
    // Builds the complete expected response, with the length taken from the body, so that headers
    // and body are compared in one go.
    const auto answerOf = [](int status, const std::string& reason, const std::string& body) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Items are counted from 1, so "abc" after "5" is item 2. Arc ids start at 0 and the graph has
    // 25,467 arcs, which makes 25467 the first id that is too large. A number after a colon is a
    // factor, and 0.9 is refused for being below 1.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"5,abc", "closures: item 2, \\\"abc\\\", does not start with an arc id (a whole number "
                  "from 0 to 25466)"},
        {"25467", "closures: item 1, \\\"25467\\\", names arc 25467, beyond the graph's arcs (a "
                  "whole number from 0 to 25466)"},
        {"5:0.9", "closures: item 1, \\\"5:0.9\\\", the factor is below 1"},
    };
    for (const auto& [closures, message] : refusals)
        EXPECT_EQ(get(port, query("astar", casino, fontvieille, "&closures=" + closures)),
                  answerOf(400, "Bad Request", "{\"Error\":\"" + message + "\"}"))
            << closures;
    // Arc 5 exists and the value reads correctly, so this refusal is about the algorithm: hence
    // 422 and not 400.
    EXPECT_EQ(get(port, query("contractionHierarchies", casino, fontvieille, "&closures=5")),
              answerOf(422, "Unprocessable Entity",
                       "{\"Error\":\"Contraction hierarchies: not supported with closures\"}"));

    // The middle of the fastest route closed both ways, the arc before it
    // slowed.
    const Graph::RoadGraph& graph = monacoGraph();
    const std::uint32_t source = nearestByScan(casino);
    const std::uint32_t target = nearestByScan(fontvieille);
    const Routing::ReferenceTree tree =
        Routing::referenceTree(graph, Graph::Metric::TravelTime, source);
    std::vector<std::uint32_t> route;
    // Walks the tree back from the target. `parentArc` names the arc that leads into a node, and
    // the scan of that node's incoming arcs finds the same arc to learn its tail. Inserting at the
    // front leaves the route in travel order. The walk ends only on arriving at the source, so the
    // target must be reachable from it.
    for (std::uint32_t at = target; at != source;) {
        const std::uint32_t arc = tree.parentArc[at];
        route.insert(route.begin(), arc);
        for (std::uint32_t r = graph.arrays().reverseFirstOut[at];
             r < graph.arrays().reverseFirstOut[at + 1]; ++r)
            if (graph.forwardArc(r) == arc)
                at = graph.tail(r);
    }
    // With four arcs the middle is `route[2]` and the slowed arc `route[1]`. With three, both
    // would be `route[1]`, and the list would name one arc twice.
    ASSERT_GE(route.size(), 4u);
    const std::uint32_t middle = route[route.size() / 2];
    // A bare id closes an arc; "id:2.5" makes it 2.5 times as costly. The slowed arc is the second
    // of the route, directly before the middle one only if the route has four or five arcs.
    std::string closures = std::to_string(middle) + "," + std::to_string(route[1]) + ":2.5";
    const std::uint32_t back = graph.head(middle);
    // The head of the arc before the middle one is the node where the middle arc starts. Every arc
    // leading back to it is closed too, parallel ones included; on a one-way road there is none
    // and nothing is added.
    for (std::uint32_t arc = graph.firstOut(back); arc < graph.endOut(back); ++arc)
        if (graph.head(arc) == graph.head(route[route.size() / 2 - 1]))
            closures += "," + std::to_string(arc);

    // travelTime is not given, so its default of true applies and the times compared below are
    // those of fastest routes. The reference check is switched on because "Exact" is read from the
    // closed run.
    const auto resultOf = [&](const std::string& key, const std::string& extra) {
        const std::string answer =
            get(port,
                query(key, casino, fontvieille, "&checkReference=true&searchSpace=false" + extra));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << key << answer.substr(0, 300);
        return nlohmann::json::parse(bodyOf(answer))["ResultSet"][0];
    };
    for (const std::string& key :
         routeAlgorithms(nlohmann::json::parse(bodyOf(get(port, "/algorithms_information"))))) {
        // Its refusal of closures was checked above, so it has no closed run to compare.
        if (key == "contractionHierarchies")
            continue;
        // The order matters: the third run must follow the one with closures, or it could not show
        // that they left nothing behind.
        const auto open = resultOf(key, "");
        const auto closed = resultOf(key, "&closures=" + closures);
        const auto again = resultOf(key, "");
        EXPECT_EQ(closed["Parameter"]["Exact"], "true") << key;
        EXPECT_EQ(closed["Parameter"]["closures"], closures) << key;
        // Compared as numbers, since as text "99.000" would sort after "100.000". The strict
        // comparison needs a pair of places with no second route as fast as the closed one, which
        // matters if the positions are ever changed.
        EXPECT_GT(std::stod(closed["Parameter"]["Travel time (s)"].get<std::string>()),
                  std::stod(open["Parameter"]["Travel time (s)"].get<std::string>()))
            << key;
        EXPECT_NE(closed["Pathes"].dump(), open["Pathes"].dump()) << key;
        EXPECT_EQ(again["Pathes"].dump(), open["Pathes"].dump()) << key;
        EXPECT_EQ(again["Parameter"]["Travel time (s)"], open["Parameter"]["Travel time (s)"])
            << key;
        // The same number of settled nodes shows that the search itself went as before, not only
        // that it arrived at the same route.
        EXPECT_EQ(again["Parameter"]["Settled nodes"], open["Parameter"]["Settled nodes"]) << key;
        if (key == "customizableContractionHierarchies") {
            EXPECT_TRUE(closed["Parameter"].contains("Partial customization (ms)"));
        }
    }
}
