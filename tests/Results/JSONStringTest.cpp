/*
 * Tests for the indented JSON writer, which is driven by calls that open and close objects and
 * arrays and add keys and values. They fix how numbers are printed, also under a German locale,
 * where commas and indentation go, and how keys and text are escaped. The number table is shared,
 * so both locale tests expect identical text.
 */
#include "Results/JSONString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds a new writer for each number, so a locale set beforehand is in force when the writer is
// created.
std::string renderNumber(double value) {
    JSONString json;
    json.startNewObject();
    json.addQualifierWithValue("v", value);
    json.endObject();
    return json.getString();
}

struct NumberCase {
    double value;
    std::string text;
};

// The rows sit where the notation switches: 1e-4 stays decimal while 1e-5 gets an exponent, and
// ten digits before the point stay plain while eleven do not. 98765432109 is rounded to
// 9.876543211e+10.
const std::vector<NumberCase>& numberCases() {
    static const std::vector<NumberCase> cases = {
        {49.013747, "49.013747"},
        {49.01374700001, "49.013747"}, // differs in the 13th significant digit
        {8.0, "8"},
        {0.5, "0.5"},
        {-8.403902, "-8.403902"},
        {1.0 / 3.0, "0.3333333333"},
        {1e-5, "1e-05"},
        {1e-4, "0.0001"},
        {1e11, "1e+11"},
        {1234567890.0, "1234567890"},
        {12345678901.0, "1.23456789e+10"},
        {98765432109.0, "9.876543211e+10"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    return cases;
}

void expectNumbers() {
    // These are EXPECT checks, so a mismatch does not stop the loop and the caller still reaches
    // the code after this call.
    for (const NumberCase& c : numberCases()) {
        EXPECT_EQ(renderNumber(c.value), "{\n    \"v\":" + c.text + "\n}") << c.text;
    }
    // The sign of a NaN is not portable; both spellings are valid.
    const std::string nan = renderNumber(std::nan(""));
    EXPECT_TRUE(nan == "{\n    \"v\":nan\n}" || nan == "{\n    \"v\":-nan\n}") << nan;
}

TEST(JSONString, NumbersHaveTenSignificantDigits) {
    expectNumbers();
}

TEST(JSONString, NumbersIgnoreTheProcessLocale) {
    const char* name = "de_DE.UTF-8";
    std::locale german;
    try {
        // The constructor throws when the system lacks the locale. Nothing global has changed by
        // then, so the skip needs no cleanup.
        german = std::locale(name);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "locale " << name << " is not installed (locale-gen " << name << ")";
    }
    // A German locale would write a decimal comma and group thousands with
    // points; neither may reach the document.
    std::locale::global(german);
    // C functions such as printf follow this setting, C++ streams the global std::locale, so both
    // are switched.
    std::setlocale(LC_ALL, name);
    expectNumbers();
    // Both settings hold for the whole process and must be put back, or later tests would run with
    // German number formats.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(JSONString, CommasAndIndentationFollowTheNesting) {
    JSONString json;
    json.startNewObject();
    json.addQualifierWithValue("a", "x");
    json.addQualifier("list");
    json.startNewArray();
    // An empty object or array still gets a line of its own, indented one level deeper: twelve
    // spaces here, at the third level.
    json.startNewObject();
    json.endObject();
    json.startNewArray();
    json.endArray();
    json.endArray();
    // The comma before "b" comes from the closed list: a container counts as an element of its
    // parent.
    json.addQualifierWithValue("b", 2.0);
    json.endObject();
    EXPECT_EQ(json.getString(), "{\n"
                                "    \"a\":\"x\",\n"
                                "    \"list\":[\n"
                                "        {\n"
                                "            \n"
                                "        },\n"
                                "        [\n"
                                "            \n"
                                "        ]\n"
                                "    ],\n"
                                "    \"b\":2\n"
                                "}");
}

TEST(JSONString, KeysAndTextValuesAreEscaped) {
    JSONString json;
    json.startNewObject();
    json.addQualifierWithValue("na\"me", "line\nbreak \\ \"quoted\"");
    // Covers the second way to add a key, without a value. The hex escape ends before y, which is
    // no hex digit.
    json.addQualifier("k\te\x01y");
    json.startNewArray();
    json.endArray();
    json.endObject();
    EXPECT_EQ(json.getString(), "{\n"
                                "    \"na\\\"me\":\"line\\nbreak \\\\ \\\"quoted\\\"\",\n"
                                "    \"k\\te\\u0001y\":[\n"
                                "        \n"
                                "    ]\n"
                                "}");
}

} // namespace
