// Traversal and injection attempts against the shipped program, one table:
// encoded dots and slashes, backslashes, NUL bytes, absolute paths, symbolic
// links, over-long paths and request heads, terminal escapes in the path and
// in parameter values, quotes, backslashes and ill-formed UTF-8 in every
// query parameter.
// Each case states the exact answer or what must hold of it; every case also
// checks that nothing from beside the document root is ever sent and that
// the console shows no control byte of the request raw.
//
// Symbolic links inside the root are the operator's own content: they are
// served wherever they point, as common web servers do by default. What
// only a link may reach is kept apart from the secret that nothing reaches.
#include "ExpectedAnswers.h"
#include "ProgramTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

using namespace Testing;
namespace fs = std::filesystem;

namespace {

const std::string program = DEMONSTRATION_PROGRAM;
const std::string fixtureRoot = FIXTURE_ROOT;

const std::string secretMarker = "SECRET-OUTSIDE";

std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string urlEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += digits[byte >> 4];
        encoded += digits[byte & 0xf];
    }
    return encoded;
}

// Bytes a terminal would act on, other than line feed and tab: C0 controls,
// DEL, and the C1 controls both as single bytes and encoded in UTF-8. The
// server's own colour sequences are taken out first.
std::string rawControlBytes(std::string console) {
    for (const std::string own : {"\033[1;34m", "\033[0m", "\033[31m"}) {
        for (size_t at = console.find(own); at != std::string::npos; at = console.find(own, at))
            console.erase(at, own.size());
    }
    std::string found;
    for (size_t i = 0; i < console.size(); ++i) {
        const auto byte = static_cast<unsigned char>(console[i]);
        const bool c0 = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f;
        const bool utf8C1 = byte == 0xc2 && i + 1 < console.size() &&
                            static_cast<unsigned char>(console[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(console[i + 1]) <= 0x9f;
        const bool rawC1 = byte >= 0x80 && byte <= 0x9f &&
                           (i == 0 || static_cast<unsigned char>(console[i - 1]) < 0xc0);
        if (c0 || utf8C1 || rawC1)
            found += console.substr(i, 2);
    }
    return found;
}

struct Case {
    const char* what;
    std::string target;                // sent as it is in the request line
    std::optional<std::string> answer; // the exact answer, "" for a close without one
    std::string consoleShows = "";     // a text the console must show afterwards
    std::map<std::string, std::string> parameters = {}; // "Parameter" of a query answer
};

// The program serves a copy of the fixture root in a folder of its own,
// beside a secret, a sibling folder whose name extends the root's, and a
// folder that only links inside the root point to.
class Security : public ProgramTest {
protected:
    void SetUp() override {
        // A key press to a program that has died must fail, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/orvane-security-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = fs::canonical(pattern).string();
        root = base + "/www";
        fs::copy(fixtureRoot, root, fs::copy_options::recursive);
        write(base + "/secret.txt", secretMarker + " beside the root\n");
        fs::create_directory(base + "/www-sibling");
        write(base + "/www-sibling/b.txt", secretMarker + " in the sibling\n");
        fs::create_directory(base + "/linked");
        write(base + "/linked/outside.txt", "reached through a link\n");
        fs::create_symlink("a.txt", root + "/inside-link.txt");
        fs::create_symlink("../linked/outside.txt", root + "/outside-link.txt");
        fs::create_symlink("../linked", root + "/outside-dir");
        start(program, root);
    }

    void TearDown() override {
        ProgramTest::TearDown();
        fs::remove_all(base);
    }

    static void write(const std::string& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary) << contents;
    }

    std::string file(const std::string& path) { return readFile(path); }

    // Runs the cases in order against the running program.
    void check(const std::vector<Case>& cases) {
        size_t consoleSeen = server->console().size();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string answer = sendRaw(port, "GET " + c.target +
                                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                         "Connection: close\r\n\r\n");
            if (c.answer) {
                EXPECT_EQ(answer, *c.answer);
            }
            EXPECT_EQ(answer.find(secretMarker), std::string::npos);
            if (!c.consoleShows.empty()) {
                EXPECT_TRUE(server->waitForConsole(c.consoleShows, 2s));
            }
            if (!c.parameters.empty()) {
                nlohmann::json document;
                ASSERT_NO_THROW(document = nlohmann::json::parse(bodyOf(answer))) << answer;
                EXPECT_EQ(document["ResultSet"][0]["Parameter"], nlohmann::json(c.parameters));
            }
            // Everything the request printed is in the pipe once its answer
            // is complete; a marker request after it shows when the pipe has
            // been read that far.
            const std::string marker = "/.after-case-" + std::to_string(++casesRun);
            sendRaw(port, "GET " + marker + " HTTP/1.1\r\n\r\n");
            const std::string markerLine = "Requesting " + marker + "\033[0m\n";
            EXPECT_TRUE(server->waitForConsole(markerLine, 2s));
            const std::string console = server->console();
            const std::string printed =
                console.substr(consoleSeen, console.find(markerLine, consoleSeen) - consoleSeen);
            EXPECT_EQ(rawControlBytes(printed), "") << printed;
            consoleSeen = console.size();
        }
    }

    std::string base;
    std::string root;
    int casesRun = 0;
};

// Positions next to data points 0 and 5, so that Hello World runs.
const std::string helloQuery = "/halloWorldServlet?SourceLat=49.01377&SourceLon=8.42029"
                               "&TargetLat=49.00925&TargetLon=8.40393";

std::map<std::string, std::string> helloParameters(const std::string& name,
                                                   const std::string& value) {
    std::map<std::string, std::string> parameters = {
        {"aBool", "true"}, {"aDouble", "3.1415926"}, {"aTime", "7302"}, {"anInt", "42"}};
    // The algorithm always reports aTime as 7302, whatever came in.
    if (name != "aTime")
        parameters[name] = value;
    return parameters;
}

} // namespace

TEST_F(Security, TraversalAndInjectionCases) {
    const std::string a = fileAnswer("text/plain", file(root + "/a.txt"));
    const std::string index = fileAnswer("text/html", file(root + "/index.html"));
    const std::string linked = fileAnswer("text/plain", "reached through a link\n");
    const std::string longName(5000, 'n');

    std::vector<Case> cases = {
        {"dot-dot is dropped", "/../secret.txt", notFound("/secret.txt")},
        {"encoded dots", "/%2e%2e/secret.txt", notFound("/secret.txt")},
        {"encoded dots, capitals", "/%2E%2E/secret.txt", notFound("/secret.txt")},
        {"one dot encoded", "/.%2e/secret.txt", notFound("/secret.txt")},
        {"encoded slash", "/%2e%2e%2fsecret.txt", notFound("/secret.txt")},
        {"dots below a folder", "/sub/%2e%2e/%2e%2e/secret.txt", notFound("/sub/secret.txt")},
        {"encoded backslashes", "/..%5c..%5csecret.txt", notFound("/secret.txt")},
        {"leading encoded backslash", "/%5c..%5csecret.txt", notFound("/secret.txt")},
        {"backslash is no separator on disk", "/sub%5cpage.html", notFound("/sub\\page.html")},
        {"system file through dots", "/..%2f..%2f..%2fetc%2fpasswd", notFound("/etc/passwd")},
        {"system file, doubled slash", "//etc/passwd", notFound("/etc/passwd")},
        {"absolute path of a system file", "/etc/passwd", notFound("/etc/passwd")},
        {"absolute path of the secret", base + "/secret.txt", notFound(base + "/secret.txt")},
        {"absolute path with dots", root + "/../secret.txt", notFound(root + "/secret.txt")},
        {"sibling whose name extends the root's", base + "/www-sibling/b.txt",
         notFound(base + "/www-sibling/b.txt")},
        {"absolute path inside the root", root + "/a.txt", a},
        {"decoded NUL ends the path", "/a.txt%00.html", a},
        {"NUL before dots", "/%00../secret.txt", index},
        {"NUL after dots", "/../secret.txt%00", notFound("/secret.txt")},
        {"raw NUL in the request line", std::string("/a.txt\0/../secret.txt", 22), ""},
        {"query string is not part of the path", "/a.txt?/../../secret.txt", a},
        {"directory is not a file", "/sub", notFound("/sub")},
        {"link inside the root to a file inside", "/inside-link.txt", a},
        {"link inside the root to a file outside", "/outside-link.txt", linked},
        {"link inside the root to a folder outside", "/outside-dir/outside.txt", linked},
        {"absolute path through a link that leaves the root", root + "/outside-link.txt",
         notFound(root + "/outside-link.txt")},
        {"path beyond PATH_MAX", "/" + longName, notFound("/" + longName)},
        // Under AddressSanitizer this case showed the adapter reading past
        // CivetWeb's request buffer on an over-long head.
        {"request line beyond the 16384-byte head limit", "/" + std::string(17000, 'o'), ""},
        {"header beyond the 16384-byte head limit",
         "/a.txt HTTP/1.1\r\nX-Filler: " + std::string(17000, 'f') + "\r\nX-End: 1", ""},
        {"escape byte in the path", "/%1b[31mred", notFound("/\\x1b[31mred"),
         "Requesting /\\x1b[31mred\033[0m\n"},
        {"bell, backspace and delete", "/%07%08%7f", notFound("/\\x07\\x08\\x7f"),
         "Requesting /\\x07\\x08\\x7f\033[0m\n"},
        {"carriage return and line feed forge no log line",
         "/x%0d%0a%1b[1;34m[1]%20Requesting%20/y",
         notFound("/x\\x0d\\x0a\\x1b[1;34m[1] Requesting /y"),
         "Requesting /x\\x0d\\x0a\\x1b[1;34m[1] Requesting /y\033[0m\n"},
        {"UTF-8 encoded C1 control in the path", "/%c2%9b31m", notFound("/\\xc2\\x9b31m"),
         "Requesting /\\xc2\\x9b31m\033[0m\n"},
        {"raw C1 control in the path", "/%9b31m", notFound("/\\x9b31m"),
         "Requesting /\\x9b31m\033[0m\n"},
        {"escape byte in a parameter value", helloQuery + "&anInt=%1b]0;title%07", std::nullopt,
         "   Parameter(anInt) = \\x1b]0;title\\x07\n", helloParameters("anInt", "\033]0;title\a")},
        {"carriage return in a parameter value", helloQuery + "&aBool=%0d%1b[2K", std::nullopt,
         "   Parameter(aBool) = \\x0d\\x1b[2K\n", helloParameters("aBool", "\r\033[2K")},
        {"ill-formed UTF-8 in a parameter value", helloQuery + "&anInt=%ff%c3", std::nullopt,
         "   Parameter(anInt) = \\xff\\xc3\n", helloParameters("anInt", "\ufffd\ufffd")},
        {"quotes and backslashes in an ignored query", "/bounding_box?a=%22%5C&%22=%5C",
         jsonAnswer(demonstrationBoundingBox)},
        {"quotes in the catalogue's query", "/algorithms_information?%22%7D=%5C%22",
         jsonAnswer(demonstrationCatalogue)},
    };
    for (const std::string name : {"aBool", "aDouble", "aTime", "anInt"}) {
        for (const std::string& value :
             {std::string("\"}],\"x\":{\"y\":\""), std::string("back\\slash\\"),
              std::string("\\\"\\\\\"\"\\"), std::string("line\nfeed\tand tab")}) {
            cases.push_back({"quotes and backslashes in a parameter",
                             helloQuery + "&" + name + "=" + urlEncoded(value), std::nullopt, "",
                             helloParameters(name, value)});
        }
    }
    check(cases);
}
