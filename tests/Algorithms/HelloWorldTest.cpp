/*
 * Runs the HelloWorld algorithm and checks the three things it offers: its declared parameters,
 * the report it prints and the result it returns. Values are set on the parameter table before
 * run, which reads them and prints one line for each. A run also overwrites the value of aTime, so
 * an object that has run no longer holds its original input, and the cases build a new one for
 * each run.
 */
#include "Algorithms/HelloWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the algorithm with the given values set as a query would set them
// and returns what it printed.
std::string consoleOfRun(HelloWorld& algorithm,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    // The lookup with at throws for a name the algorithm does not declare, so a misspelt name in a
    // case cannot quietly add an entry.
    for (const auto& [name, value] : values) {
        algorithm.parameters.at(name).setValue(value);
    }
    // Capturing starts after the values are set and ends right after the run, so the text returned
    // is the run's alone. The node ids 0 and 1 do not appear in the lines expected below.
    testing::internal::CaptureStdout();
    algorithm.run(0, 1);
    return testing::internal::GetCapturedStdout();
}

// The table is sorted by character code, where capitals come before small letters: aBool, aDouble
// and aTime therefore precede anInt.
TEST(HelloWorld, DeclaresFourParametersInNameOrder) {
    const HelloWorld algorithm;
    std::ostringstream catalogue;
    // The entries are written back to back without a separator, so the expected text is four JSON
    // objects in a row.
    for (const auto& [name, parameter] : algorithm.parameters) {
        EXPECT_EQ(parameter.value(), parameter.defaultValue) << name;
        parameter.writeParameter(catalogue);
    }
    EXPECT_EQ(catalogue.str(),
              R"({"Type":"bool", "Name":"aBool", "Display":"a checkbox", "DefaultValue":"true", )"
              R"("Index":"0", "RecalculateOnChange":"true"})"
              R"({"Type":"double", "Name":"aDouble", "Display":"some double value", )"
              R"("DefaultValue":"3.1415926", "Index":"0", "RecalculateOnChange":"true"})"
              R"({"Type":"time", "Name":"aTime", "Display":"some time", "DefaultValue":"3723", )"
              R"("Index":"0", "RecalculateOnChange":"true"})"
              R"({"Type":"int", "Name":"anInt", "Display":"some integer value", )"
              R"("DefaultValue":"42", "Index":"0", "RecalculateOnChange":"true"})");
}

// The report has its own order, with anInt first, unlike the table's. The double is stored as
// 3.1415926 but printed with the stream's six significant digits, and 3723 seconds are 3600 + 2 *
// 60 + 3, hence 1h 2m 3s.
TEST(HelloWorld, DefaultsPrintSixLines) {
    HelloWorld algorithm;
    EXPECT_EQ(consoleOfRun(algorithm, {}), "You are running the Hello World Algorithm!\n"
                                           "Your input parameters are:\n"
                                           "   anInt   = 42\n"
                                           "   aBool   = 1\n"
                                           "   aDouble = 3.14159\n"
                                           "   aTime   = 3723 (1h 2m 3s)\n");
}

TEST(HelloWorld, QueryValuesShowInTheirLine) {
    struct Case {
        std::string name;
        std::string value;
        std::string line;
    };
    // Each value probes one conversion or format. 7302 is 2 * 3600 + 1 * 60 + 42; 0 still prints a
    // unit; 2147483647, the largest 32-bit int, prints as infinity. "TRUE" is off because a bool
    // parameter needs the exact text "true", "pi" has no leading number and gives 0, and "-7x"
    // keeps its -7.
    const std::vector<Case> cases = {
        {"aBool", "false", "   aBool   = 0\n"},
        {"aBool", "TRUE", "   aBool   = 0\n"},
        {"aTime", "7302", "   aTime   = 7302 (2h 1m 42s)\n"},
        {"aTime", "0", "   aTime   = 0 (0s)\n"},
        {"aTime", "2147483647", "   aTime   = 2147483647 (infinity)\n"},
        {"aDouble", "2.5", "   aDouble = 2.5\n"},
        {"aDouble", "pi", "   aDouble = 0\n"},
        {"anInt", "-7x", "   anInt   = -7\n"},
    };
    for (const Case& c : cases) {
        HelloWorld algorithm;
        const std::string console = consoleOfRun(algorithm, {{c.name, c.value}});
        // The searched text includes the line break, so trailing characters such as the x of "-7x"
        // would make the search fail.
        EXPECT_NE(console.find(c.line), std::string::npos) << c.line << "in\n" << console;
    }
}

TEST(HelloWorld, MarksSourceAndTargetJoinedByAPath) {
    // The second pair has the same node at both ends: it must still give two marks and a path that
    // lists the node twice.
    for (const auto& [source, target] :
         {std::pair<NodeId, NodeId>{3, 5}, std::pair<NodeId, NodeId>{4, 4}}) {
        HelloWorld algorithm;
        // 100 is neither the default 3723 nor the 7302 expected after the run, so the check at the
        // end can tell an overwritten value from an untouched one.
        algorithm.parameters.at("aTime").setValue("100");
        algorithm.parameters.at("anInt").setValue("9");
        // Captured only to keep the report out of the test's output; the text is dropped.
        testing::internal::CaptureStdout();
        const std::vector<Result> results = algorithm.run(source, target);
        testing::internal::GetCapturedStdout();

        ASSERT_EQ(results.size(), 1u);
        const Result& result = results[0];
        EXPECT_EQ(result.info, "Hello World");
        EXPECT_EQ(result.color, "009682");
        ASSERT_EQ(result.nodes.size(), 2u);
        EXPECT_EQ(result.nodes[0].info, "Source");
        EXPECT_EQ(result.nodes[0].color, "4664AA");
        EXPECT_EQ(result.nodes[0].nodeId, source);
        EXPECT_EQ(result.nodes[1].info, "Target");
        EXPECT_EQ(result.nodes[1].color, "A22223");
        EXPECT_EQ(result.nodes[1].nodeId, target);
        ASSERT_EQ(result.paths.size(), 1u);
        EXPECT_EQ(result.paths[0].info, "A Path");
        EXPECT_EQ(result.paths[0].color, "DF9B1B");
        // The path is just the two ends in order, with no nodes between them.
        EXPECT_EQ(result.paths[0].nodeIds, (std::vector<NodeId>{source, target}));
        EXPECT_TRUE(result.coordinatePaths.empty());
        EXPECT_TRUE(result.function.empty());
        EXPECT_TRUE(result.parameters.empty());

        // The run rewrites aTime for the report and leaves the others alone.
        EXPECT_EQ(algorithm.parameters.at("aTime").value(), "7302");
        // Only the current value is rewritten; the default stays as declared.
        EXPECT_EQ(algorithm.parameters.at("aTime").defaultValue, "3723");
        EXPECT_EQ(algorithm.parameters.at("anInt").value(), "9");
        EXPECT_EQ(algorithm.parameters.at("aBool").value(), "true");
        EXPECT_EQ(algorithm.parameters.at("aDouble").value(), "3.1415926");
    }
}

} // namespace
