// The route-planning server's /roadSegment on a network of four nodes, as
// the page meets it when a road is clicked to be closed: the segment nearest
// a point, the segments of given arc ids, and the refusals, byte for byte.
// Arc ids are the server's own (its graph file, read here); which arcs join
// two positions is found by a scan of all arcs.
#include "ProgramTest.h"
#include "TemporaryFolder.h"

#include "Import/RoadGraphLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Testing;

namespace {

// Near Monaco:  4
//               ^ \.
//               |   \.
//   1 <-------> 2 <-------> 3      (4 -> 1 and 2 -> 4 one way)
const std::string coordinates = "p aux sp co 4\n"
                                "v 1 7420000 43730000\n"
                                "v 2 7421000 43730000\n"
                                "v 3 7422000 43730000\n"
                                "v 4 7421000 43731000\n";
const std::string arcs = "p sp 4 6\n"
                         "a 1 2 1000\na 2 1 1000\n"
                         "a 2 3 1000\na 3 2 1000\n"
                         "a 2 4 1000\na 4 1 2000\n";
const std::vector<std::string> positions = {"[43.73,7.42]", "[43.73,7.421]", "[43.73,7.422]",
                                            "[43.731,7.421]"};

std::string answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " +
           (status == 200   ? "OK"
            : status == 400 ? "Bad Request"
                            : "Not Found") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

class RoadSegmentServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temporary.path().empty());
        const std::string map = temporary.write("four.gr", arcs);
        temporary.write("four.co", coordinates);
        port = freePort();
        server = std::make_unique<ServerProcess>(
            ROUTE_PLANNING_PROGRAM,
            std::vector<std::string>{"-d", FIXTURE_ROOT, "-m", map, "-p", std::to_string(port),
                                     "-b", "none", "-s", "500"});
        ASSERT_TRUE(waitUntilListening(*server, port, 30s)) << server->console();
        std::string error;
        ASSERT_TRUE(Import::loadRoadGraph(map + ".graph", {}, served, error)) << error;
        ASSERT_EQ(served.graph.numNodes(), 4u);
    }
    void TearDown() override {
        server->press();
        EXPECT_EQ(server->waitForExit(), 0) << server->console();
        EXPECT_EQ(server->errors(), "");
    }

    // The position text of the server's node `v`, as the DIMACS file gives it.
    std::string position(std::uint32_t v) const {
        char text[64];
        std::snprintf(text, sizeof text, "[%.6g,%.6g]", served.graph.position(v).latitude,
                      served.graph.position(v).longitude);
        return text;
    }

    // Every arc between the DIMACS nodes `a` and `b`, either way, ascending,
    // and the ends of the lowest.
    struct Joining {
        std::vector<std::string> arcs;
        std::string from, to;
    };
    Joining joining(int a, int b) const {
        const Graph::RoadGraph& graph = served.graph;
        const std::string ends[] = {positions[a - 1], positions[b - 1]};
        Joining found;
        for (std::uint32_t tail = 0; tail < graph.numNodes(); ++tail) {
            for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc) {
                const std::string t = position(tail), h = position(graph.head(arc));
                if (t == h || (t != ends[0] && t != ends[1]) || (h != ends[0] && h != ends[1]))
                    continue;
                // Arcs are met in ascending order: the first is the lowest.
                if (found.arcs.empty()) {
                    found.from = t;
                    found.to = h;
                }
                found.arcs.push_back(std::to_string(arc));
            }
        }
        EXPECT_FALSE(found.arcs.empty()) << "no arc between " << ends[0] << " and " << ends[1];
        return found;
    }

    // The segment as the answer gives it.
    std::string segment(int a, int b) const {
        const Joining found = joining(a, b);
        std::string text = "{\"Arcs\":[";
        for (std::size_t i = 0; i < found.arcs.size(); ++i)
            text += (i > 0 ? "," : "") + found.arcs[i];
        return text + "],\"From\":" + found.from + ",\"To\":" + found.to + "}";
    }

    TemporaryFolder temporary{"orvane-road-segment"};
    Import::LoadedRoadGraph served;
    int port = 0;
    std::unique_ptr<ServerProcess> server;
};

} // namespace

TEST_F(RoadSegmentServer, AnswersTheSegmentNearestAPointWithTheArcsOfBothDirections) {
    struct Case {
        std::string query, body;
    };
    const std::vector<Case> cases = {
        // Beside the two-way street, near node 1: both of its arcs.
        {"lat=43.73001&lng=7.4204", segment(1, 2)},
        // Beside the one-way street 2 -> 4, near node 2: its one arc.
        {"lat=43.7303&lng=7.42105", segment(2, 4)},
        // Near node 1 but nearer the one-way street that enters it.
        {"lat=43.7301&lng=7.42005", segment(4, 1)},
        // Names are read without regard to case, in any order.
        {"LNG=7.42105&Lat=43.7303", segment(2, 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(port, "/roadSegment?" + c.query), answer(200, c.body)) << c.query;
    EXPECT_EQ(joining(1, 2).arcs.size(), 2u);
    EXPECT_EQ(joining(4, 1).arcs.size(), 1u);
}

TEST_F(RoadSegmentServer, AnswersTheSegmentsOfGivenArcsOnceEachInTheirOrder) {
    const std::vector<std::string> oneWay = joining(2, 4).arcs;
    const std::vector<std::string> twoWay = joining(2, 3).arcs;
    ASSERT_EQ(twoWay.size(), 2u);
    // Either arc of a two-way street stands for its segment; one listed
    // again adds nothing.
    EXPECT_EQ(get(port, "/roadSegment?arcs=" + oneWay[0] + "," + twoWay[1] + "," + twoWay[0] + "," +
                            oneWay[0]),
              answer(200, "{\"Segments\":[" + segment(2, 4) + "," + segment(2, 3) + "]}"));
    EXPECT_EQ(get(port, "/roadSegment?arcs="), answer(200, "{\"Segments\":[]}"));
}

TEST_F(RoadSegmentServer, RefusesWhatIsNotAPositionOrArcIdAndPointsFarFromAnyRoad) {
    struct Case {
        std::string query;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", 400,
         "Give lat and lng (the road segment nearest that point) or arcs (the segments of these "
         "arc ids), not both."},
        {"lat=43.73&lng=7.42&arcs=1", 400,
         "Give lat and lng (the road segment nearest that point) or arcs (the segments of these "
         "arc ids), not both."},
        {"lat=43.73", 400, "lat is given without lng; a position takes both."},
        {"lat=91&lng=7.42", 400,
         "lat: \\\"91\\\" is out of range; it takes a decimal latitude from -90 to 90."},
        {"lat=43.73&lng=east", 400,
         "lng: \\\"east\\\" is not a decimal longitude from -180 to 180."},
        {"arcs=1,x", 400, "arcs: \\\"x\\\" is not an arc id from 0 to 5."},
        {"arcs=1,6", 400, "arcs: \\\"6\\\" is out of range; it takes an arc id from 0 to 5."},
        {"arcs=1,", 400, "arcs: \\\"\\\" is not an arc id from 0 to 5."},
        {"arcs=-1", 400, "arcs: \\\"-1\\\" is out of range; it takes an arc id from 0 to 5."},
        // An encoded NUL byte is part of the value, not its end.
        {"arcs=1%002", 400, "arcs: \\\"1\\u00002\\\" is not an arc id from 0 to 5."},
        // About a kilometre north of the network; the limit is -s.
        {"lat=43.74&lng=7.42", 404,
         "No road segment within 500.0 m of 43.740000, 7.420000 (latitude, longitude)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(port, "/roadSegment?" + c.query),
                  answer(c.status, "{\"Error\":\"" + c.message + "\"}"))
            << c.query;
    }
}
