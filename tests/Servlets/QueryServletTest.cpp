/*
 * Follows a query through the servlet that snaps coordinates to the nearest known points, picks
 * the matching run of an algorithm and writes its results as JSON. A recording algorithm stands at
 * the end of that path and notes which run was called and which parameter value it saw. The query
 * helper wires points, tree, algorithm and servlet together anew for each call, then returns the
 * record, the console text and the parsed body. Only the last test uses a real algorithm, to pin
 * the compact format byte for byte.
 */
#include "Servlets/QueryServlet.h"
#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "ServletTesting.h"

#include <nlohmann/json.hpp>

using Testing::runServlet;

namespace {

// The tree and the servlet are both built from this list, so a position's number means the same
// point in both.
const std::vector<Geometry::Point> demonstrationPoints = Geometry::demonstrationPoints();

// Records how it was called and what its parameters held during the run.
class RecordingAlgorithm : public Algorithm {
public:
    RecordingAlgorithm() {
        addParameter(Parameter("int", "count", "Count", "7"));
        addParameter(Parameter("string", "label", "Label", "none"));
    }
    std::vector<Result> run(NodeId source, NodeId target) override {
        return record("run(" + std::to_string(source) + "," + std::to_string(target) + ")");
    }
    std::vector<Result> runSourceOnly(NodeId source) override {
        return record("source(" + std::to_string(source) + ")");
    }
    std::vector<Result> runTargetOnly(NodeId target) override {
        return record("target(" + std::to_string(target) + ")");
    }

    // Stays empty when no run took place, which is how the tests recognise a query that never
    // reached the algorithm.
    std::string call;
    std::string label;
    bool returnNothing = false;

private:
    // The label is read before anything is changed, so it shows what the servlet had set for the
    // run. Changing "count" afterwards lets a test see whether the answer reports the values from
    // before or after the run.
    std::vector<Result> record(const std::string& what) {
        call = what;
        label = parameters.at("label").value();
        parameters.at("count").setValue("changed");
        // Leaves only after the call and label are recorded, so an empty result can still be told
        // from a run that did not happen.
        if (returnNothing)
            return {};
        Result result("R", "009682");
        result.parameters.emplace_back("own", "first");
        return {result};
    }
};

using Tree = CoordinateTree<Geometry::GeoMetirc>;

struct QueryRun {
    std::string call, label, console;
    nlohmann::json document;
};

// Everything is built anew for each call because the algorithm alters its own "count" parameter,
// which would otherwise carry over into the next query.
QueryRun query(const char* queryString, bool returnNothing = false) {
    Tree tree(demonstrationPoints, 10);
    RecordingAlgorithm algorithm;
    algorithm.returnNothing = returnNothing;
    QueryServlet<Tree> servlet("q", demonstrationPoints, tree, algorithm);
    const auto answer = runServlet(servlet, queryString);
    const size_t body = answer.response.find("\r\n\r\n");
    // The announced length must be exactly the size of the body, that is the response without its
    // head and the 4 characters of the blank line.
    EXPECT_EQ(answer.response.substr(0, body),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(answer.response.size() - body - 4));
    return {algorithm.call, algorithm.label, answer.console,
            nlohmann::json::parse(answer.response.substr(body + 4))};
}

// A few metres north-east of point 0 and of point 5.
const std::string nearZero = "49.01377&SourceLon=8.42029";
// Both texts begin in the middle of a parameter, with the bare latitude value, so they must be
// appended to "SourceLat=" and "TargetLat=" respectively.
const std::string nearFive = "49.00925&TargetLon=8.40393";

} // namespace

TEST(QueryServlet, ChoosesTheRunByTheResolvedPositions) {
    struct Case {
        std::string query, call;
    };
    // Two positions call run, one alone calls the source-only or target-only variant. In the last
    // case the latitude has 1024 characters, too long to be taken as a value, so the source counts
    // as missing and target(5) remains.
    const std::vector<Case> cases = {
        {"SourceLat=" + nearZero + "&TargetLat=" + nearFive, "run(0,5)"},
        {"SourceLat=" + nearZero, "source(0)"},
        {"TargetLat=" + nearFive, "target(5)"},
        {"sourcelat=49.01377&SOURCELON=8.42029&targetlat=49.00925&targetlon=8.40393", "run(0,5)"},
        // One coordinate alone, or the marker value, is no position.
        {"SourceLat=49.01377&TargetLat=" + nearFive, "target(5)"},
        {"SourceLat=1000&SourceLon=8.42029&TargetLat=" + nearFive, "target(5)"},
        {"SourceLat=nan&SourceLon=8.42029&TargetLat=" + nearFive, "target(5)"},
        // No numeric prefix reads as 0: latitude 0 at that longitude is
        // nearest to the southernmost point, 4.
        {"SourceLat=abc&SourceLon=8.403641&TargetLat=" + nearFive, "run(4,5)"},
        // Far outside the data still snaps: from Sydney the easternmost
        // point is nearest.
        {"SourceLat=-33.9&SourceLon=151.2&TargetLat=" + nearFive, "run(6,5)"},
        {"SourceLat=" + std::string(1024, '4') + "&SourceLon=8.42&TargetLat=" + nearFive,
         "target(5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(query(c.query.c_str()).call, c.call) << c.query;
}

TEST(QueryServlet, TraceOfOneQuery) {
    const QueryRun run =
        query(("label=x%1b]0;t%07%0d&SourceLat=" + nearZero + "&TargetLat=" + nearFive).c_str());
    // The value is outside input; the console shows its control bytes escaped.
    EXPECT_EQ(run.console, "   Parameter(count) = 7\n"
                           "   Parameter(label) = x\\x1b]0;t\\x07\\x0d\n"
                           "   Source = 0\n"
                           "   Target = 5\n"
                           "The calculation has been completed.\n\n");
}

TEST(QueryServlet, BothPositionsMissingAnswersTheEmptyResultSet) {
    const QueryRun run = query("label=x");
    // A position that is missing is shown as -1. With both missing no run is called, yet the
    // answer is still a complete document.
    EXPECT_EQ(run.call, "");
    EXPECT_EQ(run.document, nlohmann::json::parse("{\"ResultSet\":[]}"));
    EXPECT_NE(run.console.find("   Source = -1\n   Target = -1\n"), std::string::npos);
    EXPECT_EQ(query(nullptr).call, "");
}

TEST(QueryServlet, ParameterValuesComeFromTheQueryDecodedOrFromTheDefault) {
    struct Case {
        std::string query, label;
    };
    // Values of up to 1023 characters are taken; one of 1024 is dropped whole and the default
    // stands, not a shortened text. "label=" is present though empty, so it overrides the default
    // "none".
    const std::vector<Case> cases = {
        {"", "none"},
        {"label=a+b%21", "a b!"},
        {"LABEL=upper", "upper"},
        {"label=first&label=second", "first"},
        {"label=" + std::string(1024, 'x'), "none"},
        {"label=" + std::string(1023, 'x'), std::string(1023, 'x')},
        {"label=", ""},
    };
    for (const Case& c : cases) {
        // The source position is needed here: without any position the algorithm would not run and
        // no label would be recorded.
        const QueryRun run = query((c.query + "&SourceLat=" + nearZero).c_str());
        EXPECT_EQ(run.label, c.label) << c.query;
    }
}

TEST(QueryServlet, ValuesAfterTheRunFollowTheAlgorithmsOwnPairs) {
    const QueryRun run = query(("label=say+%22hi%22%5C&SourceLat=" + nearZero).c_str());
    const auto& parameters = run.document["ResultSet"][0]["Parameter"];
    // A JSON object's member order is kept by the text; compare it as text.
    EXPECT_EQ(parameters.dump(),
              "{\"count\":\"changed\",\"label\":\"say \\\"hi\\\"\\\\\",\"own\":\"first\"}");
    // Here the algorithm does run but returns no result; the document is the same as when no run
    // took place.
    EXPECT_EQ(query(("SourceLat=" + nearZero).c_str(), true).document,
              nlohmann::json::parse("{\"ResultSet\":[]}"));
}

TEST(QueryServlet, CompactAnswersAreTheCompactResultSet) {
    Tree tree(demonstrationPoints, 10);
    HelloWorld helloWorld;
    QueryOptions options;
    options.compactAnswers = true;
    QueryServlet<Tree> servlet("q", demonstrationPoints, tree, helloWorld, options);
    // The query carries positions only, so the "Parameter" values in the expected text are the
    // algorithm's defaults.
    const auto answer = runServlet(
        servlet, "SourceLat=49.013747&SourceLon=8.420266&TargetLat=49.009232&TargetLon=8.403902");
    const std::string body =
        R"({"ResultSet":[{"Info":"Hello World","Color":"009682","Pathes":[{"Info":"A Path",)"
        R"("Color":"DF9B1B","Coordinates":[49.013747,8.420266,49.009232,8.403902]}],"Nodes":[)"
        R"({"Info":"Source","Color":"4664AA","Coordinates":[49.013747,8.420266]},)"
        R"({"Info":"Target","Color":"A22223","Coordinates":[49.009232,8.403902]}],"Function":[],)"
        R"("Parameter":{"aBool":"true","aDouble":"3.1415926","aTime":"7302","anInt":"42"}}]})";
    // Compared as text, because parsing would hide the very thing tested: the absence of spaces
    // and line breaks.
    EXPECT_EQ(answer.response, Testing::jsonAnswer(body));
}
