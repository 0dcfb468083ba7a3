/*
 * Checks how a Parameter holds its text and how writeParameter turns it into a JSON object. The
 * default is copied into the value on construction, and from then on the two are independent. Only
 * the description is written, with the default but without the current value.
 */
#include "Algorithms/Parameter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string written(const Parameter& parameter) {
    std::ostringstream out;
    parameter.writeParameter(out);
    return out.str();
}

TEST(Parameter, ValueStartsAsACopyOfTheDefault) {
    Parameter parameter("int", "n", "N", "5");
    EXPECT_EQ(parameter.value(), "5");
    parameter.setValue("7");
    EXPECT_EQ(parameter.defaultValue, "5");

    const Parameter empty;
    // Type, Name, Display, DefaultValue and Index are written even when empty or zero; the other
    // keys are left out.
    EXPECT_EQ(written(empty),
              R"({"Type":"", "Name":"", "Display":"", "DefaultValue":"", "Index":"0"})");
}

struct WriteCase {
    Parameter parameter;
    std::string expected;
};

TEST(Parameter, WritesOnlyTheOptionalKeysThatAreSet) {
    // Each limit is optional on its own: an empty text drops its key, and false drops
    // RecalculateOnChange. The index is written as given, also when negative.
    const std::vector<WriteCase> cases = {
        {Parameter("int", "n", "N", "5", false, "1", "10", "1", 2),
         R"({"Type":"int", "Name":"n", "Display":"N", "DefaultValue":"5", "Index":"2", )"
         R"("MinValue":"1", "MaxValue":"10", "Step":"1"})"},
        {Parameter("double", "d", "D", "0.5", false, "", "", "0.1"),
         R"({"Type":"double", "Name":"d", "Display":"D", "DefaultValue":"0.5", "Index":"0", )"
         R"("Step":"0.1"})"},
        {Parameter("int", "m", "M", "1", false, "", "9", "", -3),
         R"({"Type":"int", "Name":"m", "Display":"M", "DefaultValue":"1", "Index":"-3", )"
         R"("MaxValue":"9"})"},
        {Parameter("string", "input", "JSON String", "", true),
         R"({"Type":"string", "Name":"input", "Display":"JSON String", "DefaultValue":"", )"
         R"("Index":"0", "RecalculateOnChange":"true"})"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(written(c.parameter), c.expected);
    }
}

TEST(Parameter, WritesEscapedTextsButNotTheValue) {
    Parameter parameter("t\"", "n\\", "line\nnext", "a\tb", false, "<\x01", ">\"", "\r");
    parameter.setValue("never written");
    EXPECT_EQ(written(parameter),
              R"({"Type":"t\"", "Name":"n\\", "Display":"line\nnext", "DefaultValue":"a\tb", )"
              R"("Index":"0", "MinValue":"<\u0001", "MaxValue":">\"", "Step":"\r"})");
}

} // namespace
