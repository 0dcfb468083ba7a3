/*
 * Checks the JSON text that resultsToJSON makes from a list of results and a list of points. Most
 * tests build Result objects by hand, pass them in with a point list and compare the whole output
 * byte for byte, so that indentation, key order, commas and even the blank lines of empty lists
 * are fixed. Node ids in a result are indices into the point list; an id beyond its end is left
 * out and reported on standard output. The escaping test looks for fragments instead of comparing
 * the whole text.
 */
#include "Results/ResultsToJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Geometry::Point;

// Point 0 and point 5 are real positions; the others only fill the list.
const std::vector<Point> points = {
    Point(49.013747, 8.420266), Point(1, 1), Point(2, 2), Point(3, 3), Point(4, 4),
    Point(49.009232, 8.403902),
};

// The index path {0, 5} must come out as the positions of points 0 and 5, while the path "Line"
// brings its own position, 49.01 and 8.41, which is no entry of the list.
TEST(ResultsToJSON, WritesTheWorkedExampleByteForByte) {
    Result result("Hello World", "009682");
    result.paths.emplace_back("A Path", "DF9B1B", std::vector<NodeId>{0, 5});
    result.coordinatePaths.push_back({"Line", "A3107C", {Point(49.01, 8.41)}});
    result.nodes.emplace_back("Source", "4664AA", 0);
    // Point(0.5, 1) is written as X 1 and Y 0.5: the first coordinate becomes Y and the second X,
    // just as the first is Lat and the second Lon in a position.
    result.function.push_back(Point(0.5, 1));
    result.parameters.emplace_back("anInt", "42");

    // Numbers carry no padding, so 1 stays 1 and 49.013747 keeps its six decimals, while the
    // parameter value 42 stays a quoted text. The raw string starts at the brace and ends at the
    // last one: the output has no line feed at either end.
    EXPECT_EQ(resultsToJSON({result}, points), R"({
    "ResultSet":[
        {
            "Info":"Hello World",
            "Color":"009682",
            "Pathes":[
                {
                    "Info":"A Path",
                    "Color":"DF9B1B",
                    "Nodes":[
                        {
                            "Lat":49.013747,
                            "Lon":8.420266
                        },
                        {
                            "Lat":49.009232,
                            "Lon":8.403902
                        }
                    ]
                },
                {
                    "Info":"Line",
                    "Color":"A3107C",
                    "Nodes":[
                        {
                            "Lat":49.01,
                            "Lon":8.41
                        }
                    ]
                }
            ],
            "Nodes":[
                {
                    "Info":"Source",
                    "Color":"4664AA",
                    "Pos":{
                        "Lat":49.013747,
                        "Lon":8.420266
                    }
                }
            ],
            "Function":[
                {
                    "X":1,
                    "Y":0.5
                }
            ],
            "Parameter":{
                "anInt":"42"
            }
        }
    ]
})");
}

// The line between the brackets holds just its eight spaces of indentation. Spelled as escaped
// pieces, these trailing blanks can be seen here and survive an editor that trims line ends.
TEST(ResultsToJSON, EmptyListGivesFiveLines) {
    EXPECT_EQ(resultsToJSON({}, points), "{\n"
                                         "    \"ResultSet\":[\n"
                                         "        \n"
                                         "    ]\n"
                                         "}");
}

// The point list may be empty too, since this result has no node id to look up. The seemingly
// blank lines of the raw string hold indentation that belongs to the expected text, so trimming
// trailing spaces in them breaks the comparison.
TEST(ResultsToJSON, EmptyListsKeepAllSixKeys) {
    EXPECT_EQ(resultsToJSON({Result("a", "b")}, {}), R"({
    "ResultSet":[
        {
            "Info":"a",
            "Color":"b",
            "Pathes":[
                
            ],
            "Nodes":[
                
            ],
            "Function":[
                
            ],
            "Parameter":{
                
            }
        }
    ]
})");
}

// Index paths come before coordinate paths, each group in list order, and
// path sizes of one and zero are no special case.
TEST(ResultsToJSON, IndexPathsPrecedeCoordinatePaths) {
    // "C" is added before "One" and "None" and yet expected after them, so the order cannot come
    // from the order of insertion.
    Result first("r1", "c1");
    first.coordinatePaths.push_back({"C", "c", {}});
    first.paths.emplace_back("One", "c", std::vector<NodeId>{5});
    first.paths.emplace_back("None", "c", std::vector<NodeId>{});
    Result second("r2", "c2");
    // Both parameters have the key x and both must be written, 1 before 2; storing them in a map
    // on the way would lose one.
    second.parameters = {{"x", "1"}, {"x", "2"}};

    EXPECT_EQ(resultsToJSON({first, second}, points), R"({
    "ResultSet":[
        {
            "Info":"r1",
            "Color":"c1",
            "Pathes":[
                {
                    "Info":"One",
                    "Color":"c",
                    "Nodes":[
                        {
                            "Lat":49.009232,
                            "Lon":8.403902
                        }
                    ]
                },
                {
                    "Info":"None",
                    "Color":"c",
                    "Nodes":[
                        
                    ]
                },
                {
                    "Info":"C",
                    "Color":"c",
                    "Nodes":[
                        
                    ]
                }
            ],
            "Nodes":[
                
            ],
            "Function":[
                
            ],
            "Parameter":{
                
            }
        },
        {
            "Info":"r2",
            "Color":"c2",
            "Pathes":[
                
            ],
            "Nodes":[
                
            ],
            "Function":[
                
            ],
            "Parameter":{
                "x":"1",
                "x":"2"
            }
        }
    ]
})");
}

// Parameter values come straight from the query string, so every text of a
// result must be escaped; ordinary non-ASCII text stays as it is.
TEST(ResultsToJSON, TextsAreEscapedAndOtherBytesKept) {
    // A quote, a backslash, a line feed and a tab, spread over different fields, so that a field
    // written without escaping shows up by itself.
    Result result("cap\"tion", "00\\FF");
    result.paths.emplace_back("line\nbreak", "c", std::vector<NodeId>{});
    result.nodes.emplace_back("tab\there", "c", 0);
    // Written raw, the quote and brackets at the start of the value would end the string and the
    // objects around it. Byte 0x1b has no short escape in JSON and needs the form with four
    // hexadecimal digits.
    result.parameters.emplace_back("na\"me", "\"}]} injected \x1b");
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, and the letter e is one. The bytes c3 9f are the UTF-8 form of one letter and must
    // pass through unchanged.
    result.parameters.emplace_back("city", "Karlsruhe Stra\xc3\x9f"
                                           "e");
    const std::string json = resultsToJSON({result}, points);

    for (const char* expected :
         {"\"Info\":\"cap\\\"tion\",", "\"Color\":\"00\\\\FF\",", "\"Info\":\"line\\nbreak\",",
          "\"Info\":\"tab\\there\",", "\"na\\\"me\":\"\\\"}]} injected \\u001b\",",
          "\"city\":\"Karlsruhe Stra\xc3\x9f"
          "e\"\n"}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin\n" << json;
    }
}

TEST(ResultsToJSON, SkipsNodeIdsOutsideThePointListWithAWarning) {
    // With two points the ids 0 and 1 are in range. Id 2 equals the size of the list, the first
    // value that a comparison off by one would let through.
    const std::vector<Point> two = {Point(1, 2), Point(3, 4)};
    Result result("r", "c");
    result.paths.emplace_back("p", "c", std::vector<NodeId>{0, 2, 4294967295u, 1});
    result.nodes.emplace_back("bad", "c", 7);
    result.nodes.emplace_back("good", "c", 1);

    // Capturing has to begin before the call, since GetCapturedStdout returns just what was
    // printed since then.
    testing::internal::CaptureStdout();
    const std::string json = resultsToJSON({result}, two);
    const std::string console = testing::internal::GetCapturedStdout();

    // The skipped entries leave neither a gap nor a stray comma: points 0 and 1 of the path stand
    // side by side, and "good" becomes the first node although "bad" was added before it.
    EXPECT_EQ(json, R"({
    "ResultSet":[
        {
            "Info":"r",
            "Color":"c",
            "Pathes":[
                {
                    "Info":"p",
                    "Color":"c",
                    "Nodes":[
                        {
                            "Lat":1,
                            "Lon":2
                        },
                        {
                            "Lat":3,
                            "Lon":4
                        }
                    ]
                }
            ],
            "Nodes":[
                {
                    "Info":"good",
                    "Color":"c",
                    "Pos":{
                        "Lat":3,
                        "Lon":4
                    }
                }
            ],
            "Function":[
                
            ],
            "Parameter":{
                
            }
        }
    ]
})");
    // One line for each skipped entry, in the order of the output: the ids of the path first, then
    // those of the nodes.
    EXPECT_EQ(console,
              "WARNING! Node id 2 is outside the point list of 2 points, entry skipped\n"
              "WARNING! Node id 4294967295 is outside the point list of 2 points, entry skipped\n"
              "WARNING! Node id 7 is outside the point list of 2 points, entry skipped\n");
}

} // namespace
