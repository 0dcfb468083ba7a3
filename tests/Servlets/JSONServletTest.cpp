/*
 * Checks a servlet that sends the decoded "input" parameter back as the body and falls back to
 * "{}" when there is none. Each case pins both the response and the console text.
 */
#include "Servlets/JSONServlet.h"
#include "ServletTesting.h"

using Testing::jsonAnswer;
using Testing::runServlet;

TEST(JSONServlet, EchoesTheDecodedInput) {
    struct Case {
        const char* query;
        std::string body;
        std::string count; // console line before the closing one
    };
    // An empty input is treated like a missing one. With "ab%00cd" the count is the full decoded
    // length, 5, but the body ends at the NUL byte, so only "ab" is sent.
    const std::vector<Case> cases = {
        {"input=%7B%22a%22%3A%201%7D", "{\"a\": 1}", "returned 8 chars.\n"},
        {"INPUT=%5B1%5D", "[1]", "returned 3 chars.\n"},
        {"input=first&input=second", "first", "returned 5 chars.\n"},
        {"input=a+b", "a b", "returned 3 chars.\n"},
        {"input=ab%00cd", "ab", "returned 5 chars.\n"},
        {"input=", "{}", "no result\n"},
        {"other=1", "{}", "no result\n"},
        {"", "{}", "no result\n"},
        {nullptr, "{}", "no result\n"},
    };
    for (const Case& c : cases) {
        // A new servlet for each case keeps one case's input from reaching the next.
        JSONServlet servlet("jsonservlet");
        const auto answer = runServlet(servlet, c.query);
        EXPECT_EQ(answer.response, jsonAnswer(c.body)) << (c.query ? c.query : "(none)");
        EXPECT_EQ(answer.console, c.count + "The calculation has been completed.\n\n");
    }
}

TEST(JSONServlet, PresentsOneTextParameter) {
    JSONServlet servlet("jsonservlet");
    EXPECT_EQ(servlet.Handler(), "jsonservlet");
    ASSERT_EQ(servlet.parameters.size(), 1u);
    std::ostringstream entry;
    servlet.parameters.at("input").writeParameter(entry);
    // Index and RecalculateOnChange are written as quoted strings, although they hold a number and
    // a flag.
    EXPECT_EQ(entry.str(),
              "{\"Type\":\"string\", \"Name\":\"input\", \"Display\":\"JSON String\", "
              "\"DefaultValue\":\"\", \"Index\":\"0\", \"RecalculateOnChange\":\"true\"}");
}
