/*
 * Pins the text handling around a request: looking up and decoding a query variable, normalising a
 * path and turning an IPv4 address into a number. The query tests go through a helper that
 * supplies the output buffer and keeps the return code beside the decoded text. That code is the
 * decoded length, or -1 when there is no value to give.
 */
#include "Server/Mongoose.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Lookup {
    int result;
    std::string value;
};

Lookup lookup(const std::string& query, const char* name, size_t size = 1024) {
    // The filler is not zero, so stale buffer content cannot pass for a result. The value is built
    // from the returned length, which lets a decoded NUL byte inside it be compared too.
    std::string buffer(size, '\x7f');
    const int result = Mongoose::mg_get_var(query.data(), query.size(), name, buffer.data(), size);
    return {result, result >= 0 ? std::string(buffer.data(), static_cast<size_t>(result)) : ""};
}

} // namespace

TEST(QueryVariable, LookupRules) {
    struct Case {
        std::string query;
        const char* name;
        int result;
        std::string value;
    };
    // Names match whole and without regard to case, and the first match wins. "x+y%41%2b" decodes
    // to x, space, y, A and +, hence 5, while a percent sign without two hex digits stays as it
    // is. "a=" is present and empty (0), a bare "a" counts as absent (-1).
    const std::vector<Case> cases = {
        {"SourceLat=49.01&SourceLon=8.4", "SourceLat", 5, "49.01"},
        {"SourceLat=49.01&SourceLon=8.4", "SourceLon", 3, "8.4"},
        {"sourcelat=1", "SourceLat", 1, "1"},
        {"SOURCELAT=1", "SourceLat", 1, "1"},
        {"a=1&a=2", "a", 1, "1"},
        {"a=x+y%41%2b", "a", 5, "x yA+"},
        {"a=%zz%4", "a", 5, "%zz%4"},
        {"a=", "a", 0, ""},
        {"a", "a", -1, ""},
        {"b=1", "a", -1, ""},
        {"", "a", -1, ""},
        {"ab=1&a=2", "a", 1, "2"},
        {"a=1&&b=2", "b", 1, "2"},
        {"xa=1", "a", -1, ""},
        {"a=%00b", "a", 2, std::string("\0b", 2)},
    };
    for (const Case& c : cases) {
        const Lookup found = lookup(c.query, c.name);
        EXPECT_EQ(found.result, c.result) << c.query;
        EXPECT_EQ(found.value, c.value) << c.query;
    }
}

TEST(QueryVariable, RawLengthDecidesWhetherTheValueFits) {
    // One of the 1024 buffer bytes goes to the terminator, so 1023 characters are the most that
    // fit.
    EXPECT_EQ(lookup("a=" + std::string(1023, 'x'), "a").result, 1023);
    EXPECT_EQ(lookup("a=" + std::string(1024, 'x'), "a").result, -1);
    // 1026 raw characters decode to 342 bytes, still too long.
    std::string escaped;
    for (int i = 0; i < 342; ++i)
        escaped += "%41";
    EXPECT_EQ(lookup("a=" + escaped, "a").result, -1);
    EXPECT_EQ(lookup("a=" + escaped.substr(0, 1020), "a").result, 340);
}

TEST(QueryVariable, OnlyTheGivenLengthIsRead) {
    const char query[] = "a=12&b=3";
    char buffer[16];
    // Three bytes cover "a=1", so the 2 behind them must not show. Four cover "a=12", so b is not
    // found, and the buffer is still left as an empty string.
    EXPECT_EQ(Mongoose::mg_get_var(query, 3, "a", buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(Mongoose::mg_get_var(query, 4, "b", buffer, sizeof(buffer)), -1);
    EXPECT_STREQ(buffer, "");
}

TEST(RequestPath, SeparatorsCollapseAndDotDotSegmentsVanish) {
    // Dot-dot is dropped, not resolved: "/a/../b" keeps its a. Only dots directly after a
    // separator go, so "/..." leaves one dot and "a..b" is untouched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/index.html", "/index.html"},
        {"//a///b", "/a/b"},
        {"/a\\\\b", "/a\\b"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/a/../b", "/a/b"},
        {"/a/..\\..\\b", "/a/b"},
        {"/...", "/."},
        {"/a..b/..c", "/a..b/c"},
        {"/a/.", "/a/."},
        {"/a/..", "/a/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Mongoose::normalizePath(path), expected) << path;
}

TEST(ClientAddress, IPv4TextBecomesOneNumber) {
    // The first octet is the most significant: 127 * 16777216 + 1 = 2130706433.
    EXPECT_EQ(Mongoose::ipv4ToNumber("127.0.0.1"), 2130706433L);
    EXPECT_EQ(Mongoose::ipv4ToNumber("255.255.255.255"), 4294967295L);
    EXPECT_EQ(Mongoose::ipv4ToNumber("::1"), 0L);
    EXPECT_EQ(Mongoose::ipv4ToNumber(nullptr), 0L);
}
