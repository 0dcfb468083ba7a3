/*
 * Pins down the text helpers of String with tables of input and expected result: times and numbers
 * as text, text as values, character classes, trimming, replacing, splitting and escaping for a
 * terminal. The tests share no state. Much of each table is made of edge cases, such as the ends
 * of the int range, empty text and separators at the border.
 */
#include "Utilities/String.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(StringTest, SecToTime) {
    struct Case {
        int seconds;
        bool forceSeconds;
        std::string expected;
    };
    // Seconds appear when they are not zero or are forced, but a time of zero stays "0:00" even
    // then. 90061 is 86400 + 3600 + 60 + 1, hence "1d 1:01:01". The magnitude of INT_MIN does not
    // fit an int: 2147483648 seconds are 24855 days and 11648 seconds, which is 3:14:08.
    const std::vector<Case> cases = {
        {0, false, "0:00"},
        {0, true, "0:00"},
        {5, false, "0:00:05"},
        {60, false, "0:01"},
        {65, false, "0:01:05"},
        {3600, false, "1:00"},
        {3600, true, "1:00:00"},
        {86399, false, "23:59:59"},
        {86400, false, "1d 0:00"},
        {90061, false, "1d 1:01:01"},
        {-90, false, "- 0:01:30"},
        {INT_MAX, false, "infinity"},
        {INT_MIN, false, "- 24855d 3:14:08"},
    };
    for (const Case& c : cases) {
        // INT_MAX is passed as the second argument too, and a time equal to it reads "infinity".
        EXPECT_EQ(String::secToTime(c.seconds, INT_MAX, c.forceSeconds), c.expected) << c.seconds;
    }
}

TEST(StringTest, SecToString) {
    // The text starts at the largest unit that is not zero and then names each smaller one, zero
    // or not: 3600 gives "1h 0m 0s".
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0s"},          {59, "59s"},           {60, "1m 0s"},
        {3600, "1h 0m 0s"}, {3661, "1h 1m 1s"},    {86400, "1d 0h 0m 0s"},
        {-65, "- 1m 5s"},   {INT_MAX, "infinity"}, {90000 * 24, "25d 0h 0m 0s"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(String::secToString(seconds, INT_MAX), expected) << seconds;
    }
}

TEST(StringTest, PrettyInt) {
    // Groups after the first keep their leading zeros: 1005 is "1,005", not "1,5". INT_MAX reads
    // "infinity", while the value just below it is still printed as a number.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {1050, "1,050"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {2147483646, "2,147,483,646"},
        {2147483647, "infinity"},
        {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(String::prettyInt(value), expected);
}

TEST(StringTest, TextToBool) {
    // Only "1" and "true", in any mix of cases, are true. Blanks are not trimmed, and other text
    // is false rather than an error.
    for (const char* text : {"1", "true", "TRUE", "True", "tRuE"}) {
        EXPECT_TRUE(String::lexicalCast<bool>(std::string(text))) << text;
    }
    for (const char* text : {"0", "false", "yes", "", " true", "true ", "2"}) {
        EXPECT_FALSE(String::lexicalCast<bool>(std::string(text))) << text;
    }
    // A literal takes the same text rule, not the stream's.
    EXPECT_TRUE(String::lexicalCast<bool>("TRUE"));
}

TEST(StringTest, TextToNumber) {
    // Leading blanks are skipped and reading stops at the first character that does not fit, so
    // "3.9" gives 3. Text without a number at its start gives 0.
    const std::vector<std::pair<std::string, int>> ints = {
        {" 42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-17", -17},
        {"+8", 8},
        {"3.9", 3},
        // Beyond the int range the value saturates.
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, expected] : ints)
        EXPECT_EQ(String::lexicalCast<int>(text), expected);

    const std::vector<std::pair<std::string, double>> doubles = {
        {"1e3", 1000.0}, {" 49.013747x", 49.013747}, {"-8.5", -8.5}, {"abc", 0.0}, {"", 0.0},
    };
    for (const auto& [text, expected] : doubles) {
        EXPECT_EQ(String::lexicalCast<double>(text), expected) << text;
    }
}

TEST(StringTest, CastThroughStream) {
    EXPECT_EQ(String::lexicalCast<std::string>(8080), "8080");
    EXPECT_EQ(String::lexicalCast<std::string>(-5), "-5");
    // Text cast to text comes back whole; plain stream extraction would stop at a blank.
    EXPECT_EQ(String::lexicalCast<std::string>(std::string(" a b ")), " a b ");
    EXPECT_EQ(String::lexicalCast<long>(std::string("123456789012")), 123456789012L);
    EXPECT_EQ(String::toString(true), "true");
    EXPECT_EQ(String::toString(false), "false");
}

TEST(StringTest, CharacterClasses) {
    for (char c : {'\t', '\n', ' '})
        EXPECT_TRUE(String::isWhiteSpace(c)) << int(c);
    // Unlike std::isspace, the rule leaves out carriage return, vertical tab and form feed. Trim
    // below follows it and keeps "\r".
    for (char c : {'\r', '\v', '\f', 'a', '\0'})
        EXPECT_FALSE(String::isWhiteSpace(c)) << int(c);
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_TRUE(String::isDigit(c));
    for (char c : {'/', ':', 'a', ' '})
        EXPECT_FALSE(String::isDigit(c));
}

TEST(StringTest, Trim) {
    // Blanks at the ends go, and each run inside becomes a single blank whatever it was made of.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \t\nHello \t \t World\n\t ", "Hello World"},
        {"   \t\n", ""},
        {"", ""},
        {"a\rb", "a\rb"},
        {"\r", "\r"},
        {"one", "one"},
        {"a  b\n\nc", "a b c"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::trim(text), expected) << text;
}

TEST(StringTest, ReplaceAll) {
    EXPECT_EQ(String::replaceAll("a,b,,c", ',', ";;"), "a;;b;;;;c");
    EXPECT_EQ(String::replaceAll("a,b,,c", ',', ""), "abc");
    // The replacement is not scanned again.
    EXPECT_EQ(String::replaceAll("xax", 'a', "aa"), "xaax");
}

TEST(StringTest, Split) {
    using Fields = std::vector<std::string>;
    // A separator ends a field, so one at the end adds no empty field after it, while leading and
    // doubled ones do: "," is one empty field and "" none.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"a,b,,c", {"a", "b", "", "c"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {"", {}},
        {",", {""}},
        {"abc", {"abc"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::split(text, ','), expected);

    // The form with an output vector appends to what is there and returns that same vector.
    Fields out = {"kept"};
    EXPECT_EQ(&String::split("x;y", ';', out), &out);
    EXPECT_EQ(out, (Fields{"kept", "x", "y"}));
}

TEST(StringTest, PrintableEscapesWhatWouldDriveATerminal) {
    // Bytes that may not pass become \x and two hex digits; well-formed UTF-8 beyond the control
    // range stays. Some literals are cut in two because a hex escape takes all hex digits that
    // follow: "\x9f" and "e" in one piece would be read as \x9fe. The text with a NUL needs its
    // length given, or it would end after the "a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "/index.html"},
        {"Stra\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x97\xba",
         "Stra\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x97\xba"},
        {"\033[31mred\a", "\\x1b[31mred\\x07"},
        {"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},
        // C1 controls, raw and UTF-8 encoded (U+009B is a one-byte CSI).
        {"\x9b"
         "31m",
         "\\x9b31m"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"\xc2\xa0", "\xc2\xa0"},
        // Not well-formed: stray continuation, overlong, surrogate, cut.
        {"\x80", "\\x80"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::printable(text), expected) << expected;
}

} // namespace
