/*
 * Checks the parameter table of Algorithm and the one-node results it gives while only one end of
 * a query is known. The cases go through a minimal subclass, so what they see comes from the base
 * class. Values travel as text: addParameter stores an entry under its name, setValue changes its
 * text, and getParameter converts that text to the type asked for. A name that is not in the table
 * gives zero and a line on standard output, which is why some cases capture the console.
 */
#include "Algorithms/Algorithm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PlainAlgorithm : public Algorithm {
public:
    // The cases below never call run themselves, so an empty result list will do.
    std::vector<Result> run(NodeId, NodeId) override { return {}; }
};

// An algorithm whose table each case fills.
class GetParameter : public testing::Test {
protected:
    // The value set differs from the default, so a conversion of the default instead would show.
    // Adding the same name again replaces the entry, which lets a loop reuse one name.
    void add(const std::string& type, const std::string& name, const std::string& value) {
        Parameter parameter(type, name, "", "default");
        parameter.setValue(value);
        algorithm.addParameter(parameter);
    }

    PlainAlgorithm algorithm;
};

// One stored text with the three readings expected of it.
struct ReadCase {
    std::string type;
    std::string value;
    int asInt;
    bool asBool;
    double asDouble;
};

TEST_F(GetParameter, ConvertsTheValueByType) {
    // The number casts keep a leading number and drop the rest: "12abc" reads as 12, "2.5" read as
    // int is 2, and text without a number is 0. Read as bool, a type other than "bool" accepts "1"
    // and "TRUE" but not "2".
    const std::vector<ReadCase> cases = {
        // A check box is on only for the exact text "true".
        {"bool", "true", 1, true, 1.0},
        {"bool", "True", 0, false, 0.0},
        {"bool", "1", 0, false, 0.0},
        {"bool", "", 0, false, 0.0},
        // Other types go through the general text casts.
        {"int", "1", 1, true, 1.0},
        {"int", "TRUE", 0, true, 0.0},
        {"int", "2", 2, false, 2.0},
        {"int", "12abc", 12, false, 12.0},
        {"int", "abc", 0, false, 0.0},
        {"int", "", 0, false, 0.0},
        {"double", "2.5", 2, false, 2.5},
        {"time", "3723", 3723, false, 3723.0},
    };
    // Captured to show that a parameter that is found prints no warning, even when its text does
    // not convert.
    testing::internal::CaptureStdout();
    for (const ReadCase& c : cases) {
        add(c.type, "p", c.value);
        const std::string context = c.type + " \"" + c.value + "\"";
        EXPECT_EQ(algorithm.getParameter<int>("p"), c.asInt) << context;
        EXPECT_EQ(algorithm.getParameter<bool>("p"), c.asBool) << context;
        EXPECT_EQ(algorithm.getParameter<double>("p"), c.asDouble) << context;
        if (c.type != "bool") {
            EXPECT_EQ(algorithm.getParameter<std::string>("p"), c.value) << context;
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GetParameter, MissingNameGivesZeroAndAWarningLine) {
    add("int", "anint", "5"); // names match case-sensitively
    // With these flags a plain insertion of false or 0.0 would print "false" or "0.00000". The
    // warning must end in a bare 0 for all three types regardless.
    std::cout << std::boolalpha << std::showpoint;
    testing::internal::CaptureStdout();
    EXPECT_EQ(algorithm.getParameter<int>("anInt"), 0);
    EXPECT_EQ(algorithm.getParameter<double>("anInt"), 0.0);
    EXPECT_EQ(algorithm.getParameter<bool>("anInt"), false);
    const std::string console = testing::internal::GetCapturedStdout();
    // The flags stay on the shared stream, so they are undone for whatever prints next.
    std::cout << std::noboolalpha << std::noshowpoint;
    const std::string line = "WARNING! Parameter anInt not found, returning: 0\n";
    EXPECT_EQ(console, line + line + line);
}

TEST(Algorithm, AddParameterReplacesTheWholeEntry) {
    PlainAlgorithm algorithm;
    // The first entry sets every optional field and the second sets none, so a field left over
    // from the first would show below.
    algorithm.addParameter(Parameter("int", "x", "first", "1", true, "0", "9", "1", 4));
    Parameter second("bool", "x", "second", "true");
    second.setValue("false");
    algorithm.addParameter(second);

    ASSERT_EQ(algorithm.parameters.size(), 1u);
    const Parameter& stored = algorithm.parameters.at("x");
    EXPECT_EQ(stored.type, "bool");
    EXPECT_EQ(stored.display, "second");
    EXPECT_EQ(stored.defaultValue, "true");
    EXPECT_EQ(stored.value(), "false");
    EXPECT_FALSE(stored.recalculateOnChange);
    EXPECT_EQ(stored.minValue, "");
    EXPECT_EQ(stored.maxValue, "");
    EXPECT_EQ(stored.step, "");
    EXPECT_EQ(stored.index, 0);
    EXPECT_FALSE(algorithm.getParameter<bool>("x"));
}

TEST(Algorithm, OnePositionMarksThatNode) {
    struct Case {
        bool source;
        std::string info;
        std::string nodeInfo;
    };
    PlainAlgorithm algorithm;
    // Both cases use the same object, so the second call also shows that no node of the first one
    // is kept.
    for (const Case& c : {Case{true, "Source Node", "S"}, Case{false, "Target Node", "T"}}) {
        const std::vector<Result> results =
            c.source ? algorithm.runSourceOnly(7) : algorithm.runTargetOnly(7);
        // Stops here on a wrong size, since the next line indexes the list.
        ASSERT_EQ(results.size(), 1u) << c.info;
        const Result& result = results[0];
        EXPECT_EQ(result.info, c.info);
        EXPECT_EQ(result.color, "009682");
        EXPECT_TRUE(result.paths.empty());
        EXPECT_TRUE(result.coordinatePaths.empty());
        EXPECT_TRUE(result.function.empty());
        EXPECT_TRUE(result.parameters.empty());
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].info, c.nodeInfo);
        EXPECT_EQ(result.nodes[0].color, "009682");
        EXPECT_EQ(result.nodes[0].nodeId, 7);
    }
}

} // namespace
