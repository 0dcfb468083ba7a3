/*
 * Checks the JSON document that gives the smallest and largest latitude and longitude of a list of
 * points. Answers are compared as complete responses, for the demonstration points, a single point
 * and an empty list.
 */
#include "Servlets/BoundingBoxServlet.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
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
    BoundingBoxServlet servlet(Geometry::demonstrationPoints());
    EXPECT_EQ(servlet.Handler(), "bounding_box");
    const std::string document = box("49.0069", "8.40364", "49.0154", "8.42566");
    // The text built here must equal the shared constant and have its known size before any answer
    // is measured against it.
    ASSERT_EQ(document, Testing::demonstrationBoundingBox);
    ASSERT_EQ(document.size(), 106u);
    // A missing query and an unrelated one must give the same answer.
    for (const char* query : {static_cast<const char*>(nullptr), "Min=1"}) {
        const auto answer = runServlet(servlet, query);
        EXPECT_EQ(answer.response, jsonAnswer(document));
        EXPECT_EQ(answer.console, "");
    }
}

TEST(BoundingBoxServlet, EmptyListAndSinglePoint) {
    // With no points all four values are 0. A single point is both corners, and 49.0 is written as
    // "49".
    BoundingBoxServlet empty({});
    EXPECT_EQ(runServlet(empty, nullptr).response, jsonAnswer(box("0", "0", "0", "0")));
    BoundingBoxServlet single({Geometry::Point(49.0, -8.5)});
    EXPECT_EQ(runServlet(single, nullptr).response, jsonAnswer(box("49", "-8.5", "49", "-8.5")));
}
