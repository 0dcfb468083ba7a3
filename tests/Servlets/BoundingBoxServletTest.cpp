#include "Server/Servlets/BoundingBoxServlet.h"
#include "ServletTesting.h"

using Testing::jsonAnswer;
using Testing::runServlet;

namespace {

std::string box(const std::string& minLat, const std::string& minLon, const std::string& maxLat,
                const std::string& maxLon) {
    return "{\n\"Min\": { \"Latitude\":" + minLat + ", \"Longitude\":" + minLon + "}, \n" +
           "\"Max\": { \"Latitude\":" + maxLat + ", \"Longitude\":" + maxLon + "}\n}\n";
}

} // namespace

TEST(BoundingBoxServlet, DemonstrationPoints) {
    const std::vector<Geometry::Point> points = {
        {49.013747, 8.420266}, {49.01254, 8.415863},  {49.01186, 8.416898},  {49.013932, 8.404513},
        {49.006878, 8.403641}, {49.009232, 8.403902}, {49.015442, 8.425663}, {49.009774, 8.412496}};
    BoundingBoxServlet servlet(points);
    EXPECT_EQ(servlet.Handler(), "bounding_box");
    const std::string document = box("49.0069", "8.40364", "49.0154", "8.42566");
    ASSERT_EQ(document, Testing::demonstrationBoundingBox);
    ASSERT_EQ(document.size(), 106u);
    for (const char* query : {static_cast<const char*>(nullptr), "Min=1"}) {
        const auto answer = runServlet(servlet, query);
        EXPECT_EQ(answer.response, jsonAnswer(document));
        EXPECT_EQ(answer.console, "");
    }
}

TEST(BoundingBoxServlet, EmptyListAndSinglePoint) {
    BoundingBoxServlet empty({});
    EXPECT_EQ(runServlet(empty, nullptr).response, jsonAnswer(box("0", "0", "0", "0")));
    BoundingBoxServlet single({Geometry::Point(49.0, -8.5)});
    EXPECT_EQ(runServlet(single, nullptr).response, jsonAnswer(box("49", "-8.5", "49", "-8.5")));
}
