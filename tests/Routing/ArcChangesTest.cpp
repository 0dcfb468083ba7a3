// Reading the closures of a query: the weights under them, and a refusal
// that names the item for every value that does not read.
#include "Routing/ArcChanges.h"
#include "tests/Routing/TestGraphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Routing::ArcChanges;

// Arcs 0 (0 -> 1) and 1 (1 -> 0), and 2 (1 -> 2).
const Graph::RoadGraph& threeNodes() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. An arc is given as tail, head, length and travel time: arc 2 has length 7 and
    // time 10, the reverse of the order in which the cases below list their weights.
    static const Graph::RoadGraph graph = [] {
        const std::vector<Geometry::Point> positions{{49.0, 8.4}, {49.001, 8.4}, {49.002, 8.4}};
        return TestGraphs::graphFromArcs(positions,
                                         {{0, 1, 1000, 333}, {1, 0, 1000, 333}, {1, 2, 7, 10}});
    }();
    return graph;
}

TEST(ArcChangesTest, ClosesAndSlowsBothMetrics) {
    struct Case {
        std::string text;
        // Weights of arcs 0, 1, 2: travel time, length.
        std::vector<std::pair<Routing::Distance, Routing::Distance>> weights;
    };
    const Routing::Distance closed = ArcChanges::closed;
    // The factor applies to each metric by itself, and any fraction rounds up: 1.5 × 333 = 499.5
    // gives 500, and 1.1 × 7 = 7.7 gives 8. With 2.000000001 the length 1000 becomes 2000.000001
    // and so 2001. In "1,0:3,1:2,0" arc 1 is first closed and then doubled, arc 0 first tripled
    // and then closed. A factor of 1000000000 would take arc 2 to 10000000000, so the cap of
    // 2147483647 holds; a factor too long for 64 bits ends at the same cap instead of wrapping.
    const std::vector<Case> cases{
        {"", {{333, 1000}, {333, 1000}, {10, 7}}},
        {"0", {{closed, closed}, {333, 1000}, {10, 7}}},
        {"2:1", {{333, 1000}, {333, 1000}, {10, 7}}},
        // Rounded up, exactly: 1.1 × 10 is 11, not 12.
        {"2:1.1,1:1.5", {{333, 1000}, {500, 1500}, {11, 8}}},
        {"0:2.000000001", {{667, 2001}, {333, 1000}, {10, 7}}},
        // The last item of an arc holds.
        {"1,0:3,1:2,0", {{closed, closed}, {666, 2000}, {10, 7}}},
        {"007:2", {}},
        // Saturated at the most the searches sum exactly.
        {"2:99999999999999999999", {{333, 1000}, {333, 1000}, {2147483647, 2147483647}}},
        {"2:1000000000", {{333, 1000}, {333, 1000}, {2147483647, 2147483647}}},
    };
    for (const Case& c : cases) {
        ArcChanges changes;
        std::string problem;
        const bool read = ArcChanges::parse(c.text, threeNodes(), changes, problem);
        // No weights means that the text has to be refused; the wording of refusals is the matter
        // of the next test.
        if (c.weights.empty()) {
            EXPECT_FALSE(read) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text << ": " << problem;
        // Only the empty text leaves the changes empty: "2:1" alters no weight but still counts as
        // a change.
        EXPECT_EQ(changes.empty(), c.text.empty()) << c.text;
        const auto& arrays = threeNodes().arrays();
        for (std::uint32_t arc = 0; arc < 3; ++arc) {
            // The second argument picks the metric, 0 for travel time and 1 for length. The third
            // is the graph's own weight, which comes back as it is for an arc that no item names.
            EXPECT_EQ(changes.weight(arc, 0, arrays.travelTimeInMs[arc]), c.weights[arc].first)
                << c.text << " arc " << arc;
            EXPECT_EQ(changes.weight(arc, 1, arrays.lengthInCm[arc]), c.weights[arc].second)
                << c.text << " arc " << arc;
        }
    }
}

TEST(ArcChangesTest, RefusesNamingTheItem) {
    // Items are counted from 1 and split at commas alone, so "2,1;0" has two items and the second
    // is "1;0". The arc id 99999999999 does not fit 32 bits and must be reported with all its
    // digits, not wrapped to a small id that exists. Ten decimals are one too many, while the nine
    // of 2.000000001 in the test above are read. An item of 40 characters is quoted with its first
    // 32 and three dots, which keeps the message short.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0,", "closures: item 2 is empty; items are <arc> or <arc>:<factor>, separated by commas"},
        {",0", "closures: item 1 is empty; items are <arc> or <arc>:<factor>, separated by commas"},
        {"1,x",
         "closures: item 2, \"x\", does not start with an arc id (a whole number from 0 to 2)"},
        {" 1", "closures: item 1, \" 1\", does not start with an arc id (a whole number from 0 "
               "to 2)"},
        {"-1", "closures: item 1, \"-1\", does not start with an arc id (a whole number from 0 "
               "to 2)"},
        {"3", "closures: item 1, \"3\", names arc 3, beyond the graph's arcs (a whole number "
              "from 0 to 2)"},
        {"99999999999", "closures: item 1, \"99999999999\", names arc 99999999999, beyond the "
                        "graph's arcs (a whole number from 0 to 2)"},
        {"0:0.5", "closures: item 1, \"0:0.5\", the factor is below 1"},
        {"0:0", "closures: item 1, \"0:0\", the factor is below 1"},
        {"0:", "closures: item 1, \"0:\", the factor is not a decimal number of at least 1 (e.g. "
               "1.5)"},
        {"0:1.", "closures: item 1, \"0:1.\", the factor is not a decimal number of at least 1 "
                 "(e.g. 1.5)"},
        {"0:1e3", "closures: item 1, \"0:1e3\", the factor is not a decimal number of at least "
                  "1 (e.g. 1.5)"},
        {"0:inf", "closures: item 1, \"0:inf\", the factor is not a decimal number of at least "
                  "1 (e.g. 1.5)"},
        {"0:2:3", "closures: item 1, \"0:2:3\", the factor is not a decimal number of at least "
                  "1 (e.g. 1.5)"},
        {"0:1.0000000001", "closures: item 1, \"0:1.0000000001\", the factor has more than 9 "
                           "decimals"},
        {"2,1;0", "closures: item 2, \"1;0\", does not start with an arc id (a whole number "
                  "from 0 to 2)"},
        {"x123456789012345678901234567890123456789",
         "closures: item 1, \"x1234567890123456789012345678901...\", does not start with an arc "
         "id (a whole number from 0 to 2)"},
    };
    for (const auto& [text, message] : cases) {
        ArcChanges changes;
        std::string problem;
        EXPECT_FALSE(ArcChanges::parse(text, threeNodes(), changes, problem)) << text;
        EXPECT_EQ(problem, message) << text;
    }
}

// The filter lets every changed arc through whatever its id.
TEST(ArcChangesTest, FindsEveryChangedArcOfALargeSet) {
    const Graph::RoadGraph graph = TestGraphs::randomGraph(3000, 20000, 3);
    std::string text;
    // Doubles every seventh arc from 5 on, as in "5:2,12:2,19:2". The comma goes before each item
    // but the first, since an empty item would be refused.
    for (std::uint32_t arc = 5; arc < graph.numArcs(); arc += 7)
        text += (text.empty() ? "" : ",") + std::to_string(arc) + ":2";
    ArcChanges changes;
    std::string problem;
    ASSERT_TRUE(ArcChanges::parse(text, graph, changes, problem)) << problem;
    for (std::uint32_t arc = 0; arc < graph.numArcs(); ++arc) {
        const Routing::Distance original = graph.arrays().travelTimeInMs[arc];
        // The remainder 5 marks just the arcs put into the text. The other six of every seven must
        // keep their weight, so an arc that the filter lets through by mistake still has to be
        // looked up exactly.
        EXPECT_EQ(changes.weight(arc, 0, original), arc % 7 == 5 ? 2 * original : original) << arc;
    }
}

} // namespace
