/*
 * Checks what a caller is told while a hierarchy or a customization is still being prepared.
 * Progress is reported to the pending object, and asking it for the finished data then throws a
 * refusal with a message and a retry time.
 */
#include "Algorithms/AlgorithmUnavailable.h"
#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/PendingHierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Works for both pending types, as it needs only get(). The pair returned when nothing is thrown
// matches no expected refusal, so a missing one fails the comparison.
template <typename P> std::pair<std::string, int> refusalOf(const P& pending) {
    try {
        pending.get();
    } catch (const AlgorithmUnavailable& unavailable) {
        return {unavailable.what(), unavailable.retryAfterSeconds()};
    }
    return {"available", 0};
}

// Progress reads in whole per cents, rounded down, from 0 to 99: "100 %"
// would claim a build done that is not there yet.
TEST(PendingTest, ProgressReadsInWholePerCentsBelowAHundred) {
    // 0.4219 is cut to 42 and 0.999 to 99, not rounded up to 100. Shares below 0 read as 0, and
    // those from 1 upwards as 99.
    const std::vector<std::pair<double, std::string>> cases = {{-0.5, "0 %"},    {0.0, "0 %"},
                                                               {0.4219, "42 %"}, {0.999, "99 %"},
                                                               {1.0, "99 %"},    {7.0, "99 %"}};
    for (const auto& [share, percent] : cases) {
        // New objects for each share, so no earlier progress can show through.
        PendingHierarchy hierarchy(Graph::Metric::Length);
        hierarchy.building(share);
        EXPECT_EQ(refusalOf(hierarchy),
                  std::make_pair("The contraction hierarchy for length (cm) is being built (" +
                                     percent + "); try again in a moment.",
                                 5))
            << share;
        PendingCustomization customization(Graph::Metric::TravelTime);
        customization.ordering(share);
        EXPECT_EQ(refusalOf(customization),
                  std::make_pair("The customizable contraction hierarchy for travel time (ms) is "
                                 "being prepared (ordering the nodes, " +
                                     percent + "); try again in a moment.",
                                 5))
            << share;
    }
}

} // namespace
