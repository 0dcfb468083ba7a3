// The route-planning server's query servlet on a memory connection: the
// query values it refuses and the words it refuses them with, the values it
// echoes, and the snap limit, over the demonstration points.
#include "Servlets/SnappingQueryServlet.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/HaversineDistance.h"
#include "ServletTesting.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using Testing::runServlet;

namespace {

// Indexes into this vector are the node numbers the tests expect: the position of point 5 as
// target has to reach the algorithm as node 5. The tree and every servlet in ask are built from
// this same vector, so the numbers agree.
const std::vector<Geometry::Point> demonstrationPoints = Geometry::demonstrationPoints();
using Tree = CoordinateTree<Geometry::GeoMetirc>;

// The shortest-path plug-ins' parameters, recorded as the run read them.
class RouteLikeAlgorithm : public Algorithm {
public:
    // The fourth argument is the default, which the first row of the echo test expects back when
    // the query names no parameter. The 0.5 and 4 of factor are the bounds its refusal messages
    // quote. The 1000 of maxSettled is not a maximum, since 2147483647 is expected to run.
    RouteLikeAlgorithm() {
        addParameter(Parameter("bool", "travelTime", "", "true"));
        addParameter(Parameter("bool", "searchSpace", "", "true"));
        addParameter(Parameter("int", "maxSettled", "", "0", true, "0", "", "1000"));
        addParameter(Parameter("double", "factor", "", "1.5", true, "0.5", "4"));
    }
    // Only a run with both ends reads the parameters; the two one-ended runs below leave the three
    // value fields as an earlier run set them.
    std::vector<Result> run(NodeId source, NodeId target) override {
        call = "run(" + std::to_string(source) + "," + std::to_string(target) + ")";
        maxSettled = getParameter<int>("maxSettled");
        travelTime = getParameter<bool>("travelTime");
        factor = getParameter<double>("factor");
        return {Result("R", "009682")};
    }
    std::vector<Result> runSourceOnly(NodeId source) override {
        call = "source(" + std::to_string(source) + ")";
        return {Result("S", "009682")};
    }
    std::vector<Result> runTargetOnly(NodeId target) override {
        call = "target(" + std::to_string(target) + ")";
        return {Result("T", "009682")};
    }

    // Empty means that no run took place, because ask clears it before each request.
    std::string call;
    // These starting values differ from the declared defaults 0, true and 1.5, so before the first
    // run they cannot pass for values that were read.
    int maxSettled = -1;
    bool travelTime = false;
    double factor = 0.0;
};

// One response taken apart for the checks. Inside this file's namespace it is distinct from
// Testing::Answer, which holds the raw response and the console text.
struct Answer {
    std::string status; // the first line
    std::string body;
    std::string call;
    std::string console;
    // Points at the static algorithm in ask, so it stays valid after the call, but its fields
    // follow the latest run. Read them before asking again.
    RouteLikeAlgorithm* algorithm = nullptr;
};

// Without a line end, find gives npos and substr returns the whole response, so a malformed answer
// shows up in full in a failed comparison.
std::string status(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

// The 4 skips the blank line's "\r\n\r\n". The npos check is needed because npos + 4 wraps round
// to 3, and substr(3) would pass most of a headerless response off as a body.
std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// The tree and the algorithm are built on the first call and shared by all later ones, while the
// servlet is new each time so that a test can choose its limit. The default of 1e7 m is 10,000 km,
// far beyond any distance in the tests that leave it out.
Answer ask(const std::string& query, double limitInM = 1e7) {
    static Tree tree(demonstrationPoints, 10);
    static RouteLikeAlgorithm algorithm;
    // The algorithm outlives the request, so without this a refused query would still show the
    // call of the one before it.
    algorithm.call.clear();
    SnappingQueryServlet<Tree> servlet("dijkstra", demonstrationPoints, tree, algorithm, limitInM);
    const Testing::Answer answer = runServlet(servlet, query.c_str());
    return {status(answer.response), bodyOf(answer.response), algorithm.call, answer.console,
            &algorithm};
}

// A braced list of string and value pairs becomes a JSON object, and dump without an indent writes
// it with no spaces. Bodies are compared byte for byte, so the servlet must write the same compact
// form.
std::string error(const std::string& message) {
    return nlohmann::json{{"Error", message}}.dump();
}

// Point 0 and point 5, exactly.
const std::string source = "SourceLat=49.013747&SourceLon=8.420266";
const std::string target = "TargetLat=49.009232&TargetLon=8.403902";
// Both kinds of refusal end in these phrases: "is not ..." for text of the wrong form and "is out
// of range; it takes ..." for a proper number that is too large or too small.
const std::string latitudeForm = "a decimal latitude from -90 to 90";
const std::string longitudeForm = "a decimal longitude from -180 to 180";

} // namespace

// Each row is a value that used to be read leniently (counted as absent,
// wrapped, cut to a prefix, or taken as false) and answered 200.
TEST(SnappingQueryServlet, RefusesValuesNotInTheirExactForm) {
    // 4 + 1096 = 1100 characters, the count its message quotes. The value is still 43.7, a valid
    // latitude, so only the length can be the reason for refusing it.
    const std::string padded = "43.7" + std::string(1096, '0');
    struct Case {
        std::string query, message;
    };
    // The wording depends on form first, then on range. 1e400 is a well-formed decimal, so it is
    // out of range although no double holds it; 1e30 for maxSettled is not a whole number because
    // of its exponent, while 99999999999 is one and merely too large. Some rows would look
    // ordinary if wrapped: 367.4197 - 360 and -352.5803 + 360 are both 7.4197, and 180 - 136.2688
    // is 43.7312. Messages quote the decoded value, so %2B appears as a plus sign.
    const std::vector<Case> cases = {
        // Positions: finite, in range, nothing after the number.
        {"SourceLat=nan&SourceLon=8.42&" + target,
         "SourceLat: \"nan\" is not " + latitudeForm + "."},
        {"SourceLat=inf&SourceLon=8.42&" + target,
         "SourceLat: \"inf\" is not " + latitudeForm + "."},
        {"SourceLat=-infinity&SourceLon=8.42&" + target,
         "SourceLat: \"-infinity\" is not " + latitudeForm + "."},
        {"SourceLat=1e400&SourceLon=8.42&" + target,
         "SourceLat: \"1e400\" is out of range; it takes " + latitudeForm + "."},
        {"SourceLat=1000&SourceLon=8.42&" + target,
         "SourceLat: \"1000\" is out of range; it takes " + latitudeForm + "."},
        {"SourceLat=91&SourceLon=8.42&" + target,
         "SourceLat: \"91\" is out of range; it takes " + latitudeForm + "."},
        {"SourceLat=1e308&SourceLon=8.42&" + target,
         "SourceLat: \"1e308\" is out of range; it takes " + latitudeForm + "."},
        {"SourceLat=136.2688&SourceLon=8.42&" + target,
         "SourceLat: \"136.2688\" is out of range; it takes " + latitudeForm + "."},
        {source + "&TargetLat=49.0092&TargetLon=367.4197",
         "TargetLon: \"367.4197\" is out of range; it takes " + longitudeForm + "."},
        {source + "&TargetLat=49.0092&TargetLon=-352.5803",
         "TargetLon: \"-352.5803\" is out of range; it takes " + longitudeForm + "."},
        {"SourceLat=43.7312abc&SourceLon=8.42&" + target,
         "SourceLat: \"43.7312abc\" is not " + latitudeForm + "."},
        {"SourceLat=0x1.5p5&SourceLon=8.42&" + target,
         "SourceLat: \"0x1.5p5\" is not " + latitudeForm + "."},
        {"SourceLat=%2B49.01&SourceLon=8.42&" + target,
         "SourceLat: \"+49.01\" is not " + latitudeForm + "."},
        {"SourceLat=&SourceLon=8.42&" + target, "SourceLat: \"\" is not " + latitudeForm + "."},
        {"SourceLat=" + padded + "&SourceLon=8.42&" + target,
         "SourceLat: \"" + padded.substr(0, 40) + "...\" (1100 characters) is too long; it takes " +
             latitudeForm + " in at most 32 characters."},
        // Both of a pair or neither.
        {"SourceLat=49.013747&" + target,
         "SourceLat is given without SourceLon; a position takes both, or neither."},
        {source + "&TargetLon=8.403902",
         "TargetLon is given without TargetLat; a position takes both, or neither."},
        // Whole numbers, within the type and the hints.
        {"maxSettled=1e30&" + source + "&" + target,
         "maxSettled: \"1e30\" is not a whole number from 0 to 2147483647."},
        {"maxSettled=abc&" + source + "&" + target,
         "maxSettled: \"abc\" is not a whole number from 0 to 2147483647."},
        {"maxSettled=2.9&" + source + "&" + target,
         "maxSettled: \"2.9\" is not a whole number from 0 to 2147483647."},
        {"maxSettled=99999999999&" + source + "&" + target,
         "maxSettled: \"99999999999\" is out of range; it takes a whole number from 0 to "
         "2147483647."},
        {"maxSettled=-1&" + source + "&" + target,
         "maxSettled: \"-1\" is out of range; it takes a whole number from 0 to 2147483647."},
        // Booleans are true or false, in lower case.
        {"travelTime=maybe&" + source + "&" + target,
         "travelTime: \"maybe\" is not true or false."},
        {"travelTime=TRUE&" + source + "&" + target, "travelTime: \"TRUE\" is not true or false."},
        {"travelTime=1&" + source + "&" + target, "travelTime: \"1\" is not true or false."},
        {"searchSpace=yes&" + source + "&" + target, "searchSpace: \"yes\" is not true or false."},
        // Decimals within their hints.
        {"factor=9&" + source + "&" + target,
         "factor: \"9\" is out of range; it takes a decimal number from 0.5 to 4."},
        {"factor=0x10&" + source + "&" + target,
         "factor: \"0x10\" is not a decimal number from 0.5 to 4."},
    };
    // Each refusal must come before the algorithm is called, hence the empty call, and must also
    // be noted on the console. The query is streamed into most checks to tell which row failed.
    for (const Case& c : cases) {
        const Answer answer = ask(c.query);
        EXPECT_EQ(answer.status, "HTTP/1.1 400 Bad Request") << c.query;
        EXPECT_EQ(answer.body, error(c.message)) << c.query;
        EXPECT_EQ(answer.call, "") << c.query;
        EXPECT_NE(answer.console.find("   Refused: "), std::string::npos) << answer.console;
    }
}

TEST(SnappingQueryServlet, RunsWithTheValuesInForceAndEchoesThem) {
    struct Case {
        std::string values;
        int maxSettled;
        bool travelTime;
        double factor;
        // In name order, because nlohmann::json keeps object keys sorted and the test dumps the
        // parsed answer again.
        std::string echoed; // the parameters in the answer, after the snap distances
    };
    // The echo is the value in force, not the text sent: 007 comes back as 7, 2.50 as 2.5 and 5e-1
    // as 0.5. Names match in any case, as MAXSETTLED shows, and 0.5 and 4 are accepted, so the
    // bounds of factor are inclusive. The third row expects travelTime to be true again after the
    // second set it to false on the same algorithm: nothing may carry over between requests.
    const std::vector<Case> cases = {
        {"", 0, true, 1.5,
         R"("factor":"1.5","maxSettled":"0","searchSpace":"true","travelTime":"true")"},
        {"maxSettled=007&travelTime=false&factor=2.50", 7, false, 2.5,
         R"("factor":"2.5","maxSettled":"7","searchSpace":"true","travelTime":"false")"},
        {"MAXSETTLED=2147483647&factor=4", 2147483647, true, 4.0,
         R"("factor":"4","maxSettled":"2147483647","searchSpace":"true","travelTime":"true")"},
        {"factor=5e-1", 0, true, 0.5,
         R"("factor":"0.5","maxSettled":"0","searchSpace":"true","travelTime":"true")"},
    };
    for (const Case& c : cases) {
        // For the first row the query starts with a bare "&", so an empty piece between separators
        // has to be passed over.
        const Answer answer = ask(c.values + "&" + source + "&" + target);
        // Stops the test on any other status, since the parse below relies on a ResultSet with an
        // entry.
        ASSERT_EQ(answer.status, "HTTP/1.1 200 OK") << c.values;
        EXPECT_EQ(answer.call, "run(0,5)");
        EXPECT_EQ(answer.algorithm->maxSettled, c.maxSettled) << c.values;
        EXPECT_EQ(answer.algorithm->travelTime, c.travelTime) << c.values;
        // Exact comparison works here because 1.5, 2.5, 4 and 0.5 all have exact binary forms.
        EXPECT_EQ(answer.algorithm->factor, c.factor) << c.values;
        // Held by value on purpose: the parsed document is a temporary, and a reference into it
        // would dangle after this statement.
        const auto parameters = nlohmann::json::parse(answer.body)["ResultSet"][0]["Parameter"];
        // The raw string needs its own delimiter x, because the text contains )" after "(m" and
        // would otherwise end there. The snap entries come first since capitals sort before small
        // letters.
        EXPECT_EQ(parameters.dump(),
                  R"x({"Source snap (m)":"0.0","Target snap (m)":"0.0",)x" + c.echoed + "}")
            << c.values;
    }
    // No position at all is no run, and one position runs for that end alone.
    EXPECT_EQ(nlohmann::json::parse(ask("").body), nlohmann::json::parse(R"({"ResultSet":[]})"));
    EXPECT_EQ(ask(source).call, "source(0)");
    EXPECT_EQ(ask(target).call, "target(5)");
}

TEST(SnappingQueryServlet, RefusesPositionsBeyondTheSnapLimitWithTheMeasuredDistance) {
    // 0.01° north of point 6: about 1.1 km from it, the nearest point.
    const Geometry::Point far(49.025442, 8.425663);
    // Worked out apart from the servlet's answer. Dividing by 100.0 turns centimetres into metres
    // and keeps the fraction that the message shows to one decimal.
    const double distanceInM = Geometry::haversineDistanceInCm(far, demonstrationPoints[6]) / 100.0;
    char expected[256];
    std::snprintf(expected, sizeof(expected),
                  "Source position 49.025442, 8.425663 (latitude, longitude) is %.1f m from the "
                  "nearest node; the limit is 1000.0 m.",
                  distanceInM);
    // The target lies exactly on point 5, so only the source can exceed the limit.
    const Answer refused = ask("SourceLat=49.025442&SourceLon=8.425663&" + target, 1000.0);
    EXPECT_EQ(refused.status, "HTTP/1.1 422 Unprocessable Entity");
    EXPECT_EQ(refused.body, error(expected));
    EXPECT_EQ(refused.call, "");
    // The full text fixes the order: parameters by name, then both snapped nodes, then the
    // refusal. Both ends are therefore snapped before the limit is applied, and the closing line
    // is printed for a refused request too.
    EXPECT_EQ(refused.console, "   Parameter(factor) = 1.5\n"
                               "   Parameter(maxSettled) = 0\n"
                               "   Parameter(searchSpace) = true\n"
                               "   Parameter(travelTime) = true\n"
                               "   Source = 6\n"
                               "   Target = 5\n"
                               "   Refused: " +
                                   std::string(expected) +
                                   "\n"
                                   "The calculation has been completed.\n\n");

    // Within the limit, the distance the tree measured goes with the result.
    const Answer accepted = ask("SourceLat=49.025442&SourceLon=8.425663&" + target, 1200.0);
    ASSERT_EQ(accepted.status, "HTTP/1.1 200 OK");
    const auto parameters = nlohmann::json::parse(accepted.body)["ResultSet"][0]["Parameter"];
    // One printed decimal can be off by up to 0.05 m; 0.06 leaves a little room for rounding on
    // top of that.
    EXPECT_NEAR(std::stod(parameters["Source snap (m)"].get<std::string>()), distanceInM, 0.06);
}
