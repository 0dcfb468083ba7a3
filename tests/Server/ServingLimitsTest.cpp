/*
 * Checks how the limits of a serving program come about: from one of two sets of defaults, then
 * from command line options laid over them. A helper builds the argument vector, runs the reader
 * and returns its verdict, the limits and the error text together. The tests cover the defaults,
 * the options with the worker count that follows from them, and the exact message for each refused
 * value.
 */
#include "Server/ServingLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool accepted;
    Orvane::ServingLimits limits;
    std::string error;
};

// The limits arrive by value, so the reader changes this copy and a caller's base set can serve
// several calls.
Parsed parse(std::vector<std::string> words, Orvane::ServingLimits limits) {
    words.insert(words.begin(), "program");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    std::string error;
    const bool accepted =
        Orvane::readServingLimits(static_cast<int>(argv.size()), argv.data(), limits, error);
    return {accepted, limits, error};
}

} // namespace

TEST(ServingLimits, DefaultsKeepTheDemonstrationServersBehaviour) {
    const Orvane::ServingLimits limits;
    EXPECT_EQ(limits.listeningAddress, "");
    EXPECT_EQ(limits.workers, 10);
    EXPECT_EQ(limits.requestTimeoutMs, 30000);
    // The one bound added: a request body, which nothing reads, may take 5 s.
    EXPECT_EQ(limits.bodyTimeoutMs, 5000);
    EXPECT_EQ(limits.children, 1);
    EXPECT_EQ(limits.waitingBound, 0);
    EXPECT_EQ(limits.timeLimitSeconds, 0);
    EXPECT_FALSE(limits.jsonErrors);
}

TEST(ServingLimits, RoutePlanningDefaultsHoldTheirRequestsWithWorkersToSpare) {
    const Orvane::ServingLimits limits = Orvane::ServingLimits::forRoutePlanning();
    EXPECT_EQ(limits.listeningAddress, "127.0.0.1");
    EXPECT_EQ(limits.timeLimitSeconds, 30);
    EXPECT_EQ(limits.waitingBound, 64);
    EXPECT_GE(limits.children, 1);
    // Each waiting and each running request is counted as holding a worker, and 64 more stay free
    // for other requests. The children are checked only for a lower bound above, so the sum uses
    // their actual number.
    EXPECT_EQ(limits.workers, limits.waitingBound + limits.children + 64);
    EXPECT_EQ(limits.requestTimeoutMs, 5000);
    EXPECT_EQ(limits.bodyTimeoutMs, 5000);
    EXPECT_TRUE(limits.jsonErrors);
}

TEST(ServingLimits, OptionsOverTheDefaults) {
    Orvane::ServingLimits base;
    base.children = 4;
    base.waitingBound = 8;
    base.workers = 20;
    // Options that set no limit, here -d and -p, are passed over without an error and leave the
    // base values alone.
    const Parsed none = parse({"-d", "www", "-p", "80"}, base);
    ASSERT_TRUE(none.accepted);
    EXPECT_EQ(none.limits.workers, 20);
    EXPECT_EQ(none.limits.children, 4);

    const Parsed all =
        parse({"-t", "7", "-q", "3", "-a", "0.0.0.0", "-w", "50", "-j", "2", "-o", "9"}, base);
    ASSERT_TRUE(all.accepted) << all.error;
    EXPECT_EQ(all.limits.timeLimitSeconds, 7);
    EXPECT_EQ(all.limits.waitingBound, 3);
    EXPECT_EQ(all.limits.listeningAddress, "0.0.0.0");
    EXPECT_EQ(all.limits.workers, 50);
    EXPECT_EQ(all.limits.children, 2);
    // The -o option is given in seconds and sets both timeouts, which are kept in milliseconds: 9
    // becomes 9000 twice.
    EXPECT_EQ(all.limits.requestTimeoutMs, 9000);
    EXPECT_EQ(all.limits.bodyTimeoutMs, 9000);

    // "*" is every interface; more waiting or running requests bring more
    // workers unless the workers are given.
    const Parsed every = parse({"-a", "*", "-q", "100"}, base);
    ASSERT_TRUE(every.accepted);
    EXPECT_EQ(every.limits.listeningAddress, "");
    EXPECT_EQ(every.limits.workers, 100 + 4 + 64);
    // A given -w wins over the derived count, even though 12 is far below the 168 that -q 100
    // would bring.
    EXPECT_EQ(parse({"-q", "100", "-w", "12"}, base).limits.workers, 12);
    // Zero is a legal value for -t and -q, unlike for -w, -j and -o, whose ranges start at 1.
    EXPECT_EQ(parse({"-t", "0", "-q", "0"}, base).limits.timeLimitSeconds, 0);
}

TEST(ServingLimits, BadValuesAreRefusedNamingOptionAndValue) {
    // The whole word must be a number within the option's own range. Trailing letters, an empty
    // word and a number with too many digits get the same message as one out of range, with the
    // word quoted as it was typed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-t", "ten"}, "-t needs a whole number from 0 to 86400, not \"ten\""},
        {{"-t", "-1"}, "-t needs a whole number from 0 to 86400, not \"-1\""},
        {{"-q", "5x"}, "-q needs a whole number from 0 to 100000, not \"5x\""},
        {{"-w", "0"}, "-w needs a whole number from 1 to 4096, not \"0\""},
        {{"-j", ""}, "-j needs a whole number from 1 to 4096, not \"\""},
        {{"-o", "99999999999999999999"},
         "-o needs a whole number from 1 to 3600, not \"99999999999999999999\""},
        {{"-a", ""}, "-a needs an address, e.g. 127.0.0.1, or * for every interface"},
    };
    for (const auto& [words, message] : cases) {
        const Parsed parsed = parse(words, Orvane::ServingLimits());
        EXPECT_FALSE(parsed.accepted) << ::testing::PrintToString(words);
        EXPECT_EQ(parsed.error, message);
    }
}
