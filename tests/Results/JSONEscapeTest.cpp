#include "Results/JSONEscape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EscapeCase {
    std::string text;
    std::string expected;
};

TEST(JSONEscape, EscapesQuoteBackslashAndControlBytes) {
    const std::vector<EscapeCase> cases = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir", "C:\\\\dir"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {"a\bb", "a\\bb"},
        {"a\fb", "a\\fb"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\x01", "\\u0001"},
        {"\033[31m", "\\u001b[31m"},
        {"\x1f", "\\u001f"},
        // A quote after a backslash: each is escaped on its own, so the
        // quote cannot end the string early.
        {"\\\"", "\\\\\\\""},
        // JSON text is UTF-8: bytes that are not well-formed UTF-8 become
        // the replacement character, well-formed ones stay.
        {"\xff\xfe", "\\ufffd\\ufffd"},
        {"a\xc3(", "a\\ufffd("},
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"\xc3\xa4\xf0\x9f\x97\xba", "\xc3\xa4\xf0\x9f\x97\xba"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(JSON::escape(c.text), c.expected) << "text of " << c.text.size() << " bytes";
    }
}

TEST(JSONEscape, LeavesOrdinaryTextByteForByte) {
    const std::vector<std::string> texts = {
        "",
        "Hello World",
        "009682",
        "Stra\xc3\x9f"
        "e Gr\xc3\xbc\xc3\x9f"
        "e",           // UTF-8 bytes above 0x7F
        "\x7f/'<>&{}", // DEL and the slash need no escape in JSON
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(JSON::escape(text), text);
    }
}

} // namespace
