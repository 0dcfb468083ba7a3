/*
 * Hands word lists to the parser as a program's argument vector and compares the whole resulting
 * option map, so a stray entry fails as surely as a missing one.
 */
#include "Server/CommandLineParser.h"

#include <gtest/gtest.h>

namespace {

CommandLineParser parse(std::vector<std::string> words) {
    words.insert(words.begin(), "program");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    return CommandLineParser(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(CommandLineParser, OptionsAndTheirValues) {
    using Map = std::map<std::string, std::string>;
    // A word after an option is its value even when it starts with a dash, and is still read as an
    // option itself: "-p -d www" gives p="-d" and d="www".
    const std::vector<std::pair<std::vector<std::string>, Map>> cases = {
        {{}, {}},
        {{"-d", "www"}, {{"d", "www"}}},
        {{"-d", "www", "-d", "site"}, {{"d", "site"}}},
        {{"x", "-d", "www"}, {{"d", "www"}}},
        {{"-p", "-d", "www"}, {{"p", "-d"}, {"d", "www"}}},
        {{"-h", "-d", "www"}, {{"h", "-d"}, {"d", "www"}}},
        {{"-d"}, {{"d", ""}}},
        {{"--port", "1"}, {{"-port", "1"}}},
        {{"-", "v"}, {{"", "v"}}},
        {{"", "-x", ""}, {{"x", ""}}},
    };
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(static_cast<const Map&>(parse(words)), expected)
            << ::testing::PrintToString(words);
    }
}
