/*
 * Assembles complete servers from the demonstration points, a coordinate tree and a list of
 * algorithms, and checks what they answer. Each test builds the points, tree and algorithms first,
 * then the server, then the StandardServlets that register on it; requests go through get, which
 * dispatches them by URI. The tests cover the stock query servlet, a derived one with an extra
 * constructor argument, and the slot notices an algorithm receives around a run.
 */
#include "Servlets/StandardServlets.h"
#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "ServletTesting.h"

#include <nlohmann/json.hpp>

using Testing::demonstrationBoundingBox;
using Testing::demonstrationCatalogue;
using Testing::jsonAnswer;

namespace {

using Tree = CoordinateTree<Geometry::GeoMetirc>;

// What the server answers for `uri`, dispatched as for a request from the
// network (servlets run in this process).
std::string get(Orvane::HTTPServer& server, const char* uri, const char* query = nullptr) {
    Mongoose::mg_request_info info;
    info.uri = uri;
    info.query_string = query;
    Mongoose::MemoryConnection connection;
    ::testing::internal::CaptureStdout();
    // The server picks the servlet by URI, so this also tests registration, which calling a
    // servlet directly would not. Console output is captured and dropped.
    server.Process(connection.get(), &info);
    ::testing::internal::GetCapturedStdout();
    // Headers included, so callers either compare with jsonAnswer or cut at the blank line before
    // parsing.
    return connection.contents();
}

// A server's own kind of query servlet with a constructor argument of its
// own: it snaps only positions within `maximumDegrees` of a data point.
class NearQueryServlet : public QueryServlet<Tree> {
public:
    // The first four arguments go to the base class. The last is the one StandardServlets must
    // pass on from the end of its own argument list.
    NearQueryServlet(std::string handler, const std::vector<Geometry::Point>& points, Tree& tree,
                     Algorithm& algorithm, double maximumDegrees)
        : QueryServlet(std::move(handler), points, tree, algorithm),
          maximumDegrees(maximumDegrees) {}

    // A far end is taken out of the run.
    std::string reviewEnds(End& source, End& target, Notes&) override {
        // Both ends go through the same test, and changing given through the pointer changes the
        // caller's ends. An end that was not given stays that way.
        for (End* end : {&source, &target}) {
            const Geometry::Point& nearest = (*points)[end->node];
            // Latitude and longitude are compared separately, so the accepted area is a square in
            // degrees around the nearest point, edges included. With 0.001, a target 0.006° away
            // loses its given flag and the run goes ahead for the source alone.
            end->given = end->given &&
                         std::abs(nearest.latitude - end->position.latitude) <= maximumDegrees &&
                         std::abs(nearest.longitude - end->position.longitude) <= maximumDegrees;
        }
        return "";
    }

    // Public so that the test can read back what each servlet was constructed with.
    const double maximumDegrees;
};

} // namespace

TEST(StandardServlets, DemonstrationAssemblyAnswersLikeTheShippedServer) {
    const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    Tree tree(points, 10);
    HelloWorld helloWorld;
    Orvane::HTTPServer server(false);
    Orvane::StandardServlets<Tree> servlets(server, points, tree,
                                            {{"halloWorldServlet", "Hello World!", helloWorld}});

    EXPECT_EQ(get(server, "/algorithms_information"), jsonAnswer(demonstrationCatalogue));
    EXPECT_EQ(get(server, "/bounding_box"), jsonAnswer(demonstrationBoundingBox));
    // The query decodes to input={"a":1}, and the servlet sends that value back as its body.
    EXPECT_EQ(get(server, "/jsonservlet", "input=%7B%22a%22%3A1%7D"), jsonAnswer("{\"a\":1}"));
    const std::string hello = get(server, "/halloWorldServlet",
                                  "SourceLat=49.013747&SourceLon=8.420266&"
                                  "TargetLat=49.009232&TargetLon=8.403902");
    EXPECT_EQ(hello, jsonAnswer(Testing::helloWorldDocument({"49.013747", "8.420266"},
                                                            {"49.009232", "8.403902"})));
    // Only the listed algorithm counts here; the JSON and bounding box servlets answered above are
    // not query servlets. ASSERT guards the index on the next line.
    ASSERT_EQ(servlets.QueryServlets().size(), 1u);
    EXPECT_EQ(servlets.QueryServlets()[0]->Handler(), "halloWorldServlet");
}

TEST(StandardServlets, OwnQueryServletTypeGetsItsArgumentsForEveryListedAlgorithm) {
    const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    Tree tree(points, 10);
    HelloWorld first, second;
    Orvane::HTTPServer server(false);
    // The trailing 0.001 is not part of the algorithm list: it is handed to the constructor of
    // every NearQueryServlet made from that list.
    Orvane::StandardServlets<Tree, NearQueryServlet> servlets(
        server, points, tree, {{"first", "First one", first}, {"second", "Second one", second}},
        0.001);

    ASSERT_EQ(servlets.QueryServlets().size(), 2u);
    EXPECT_EQ(servlets.QueryServlets()[0]->Handler(), "first");
    EXPECT_EQ(servlets.QueryServlets()[1]->Handler(), "second");
    for (const auto& servlet : servlets.QueryServlets())
        EXPECT_EQ(servlet->maximumDegrees, 0.001);

    const std::string answer = get(server, "/algorithms_information");
    // The cut text still begins with the blank line's "\r\n\r\n", which the JSON parser skips as
    // whitespace.
    const nlohmann::json document = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n")));
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& entry : document["Algorithms"])
        listed.emplace_back(entry["Key"], entry["Name"]);
    // The entries come in key order, so the built-in jsonservlet stands between the two
    // algorithms.
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, std::string>>{{"first", "First one"},
                                                                {"jsonservlet", "JSON Texteingabe"},
                                                                {"second", "Second one"}}));

    // Both positions on data points run the algorithm; a target 0.006° away
    // from every point has no node, and the run is for the source alone.
    const std::string near = get(server, "/second",
                                 "SourceLat=49.013747&SourceLon=8.420266&"
                                 "TargetLat=49.009232&TargetLon=8.403902");
    EXPECT_EQ(near, jsonAnswer(Testing::helloWorldDocument({"49.013747", "8.420266"},
                                                           {"49.009232", "8.403902"})));
    // Only the target latitude differs from the request above: 49.019232 instead of 49.009232.
    const std::string far = get(server, "/first",
                                "SourceLat=49.013747&SourceLon=8.420266&"
                                "TargetLat=49.019232&TargetLon=8.403902");
    const nlohmann::json farDocument = nlohmann::json::parse(far.substr(far.find("\r\n\r\n")));
    // One result rather than none shows that the far target was dropped without stopping the run
    // for the source.
    ASSERT_EQ(farDocument["ResultSet"].size(), 1u);
    EXPECT_EQ(farDocument["ResultSet"][0]["Info"], "Source Node");
}

// Each algorithm hears the number of slots once, at assembly, and the slot
// of every run before it starts: -1 when runs are not forked.
TEST(StandardServlets, TellsEachAlgorithmItsSlots) {
    // Notes each slot call and still computes the normal HelloWorld result.
    class SlotRecorder : public HelloWorld {
    public:
        void prepareSlots(int count) override { prepared.push_back(count); }
        void useSlot(int slot) override { used.push_back(slot); }
        std::vector<Result> run(NodeId source, NodeId target) override {
            // Stores how many slots had been announced when the run began: 1 means the notice came
            // first, 0 would mean it came too late.
            ran.push_back(used.size());
            return HelloWorld::run(source, target);
        }
        std::vector<int> prepared, used;
        std::vector<std::size_t> ran;
    };
    const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    Tree tree(points, 10);
    SlotRecorder recorder;
    Orvane::ServingLimits limits;
    // The limit reaches the algorithm through the server, as StandardServlets is not given the
    // limits itself.
    limits.children = 3;
    Orvane::HTTPServer server(false, limits);
    Orvane::StandardServlets<Tree> servlets(server, points, tree, {{"slots", "Slots", recorder}});
    // Braces make this a vector with the single element 3, so prepareSlots must have been called
    // exactly once.
    EXPECT_EQ(recorder.prepared, std::vector<int>{3});
    EXPECT_TRUE(recorder.used.empty());
    get(server, "/slots",
        "SourceLat=49.013747&SourceLon=8.420266&TargetLat=49.009232&TargetLon=8.403902");
    EXPECT_EQ(recorder.used, std::vector<int>{-1});
    // The slot was given before the run.
    EXPECT_EQ(recorder.ran, std::vector<std::size_t>{1});
    // Serving a request must not announce the slot count a second time.
    EXPECT_EQ(recorder.prepared, std::vector<int>{3});
}
