/*
 * Turns the progress reports of a contraction into text on a stream. Each update first adds to the
 * samples behind the recent rate, even if nothing is then shown, and afterwards either redraws one
 * line or writes a new one when enough has changed. Finishing clears a redrawn line and forgets
 * all state.
 */
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"

#include "Utilities/String.h"

#include <cmath>
#include <cstdio>

namespace Routing {

namespace {

// Both parts are rounded down because "%.0f" rounds to nearest: 119.7 s gives "1 min 59 s", where
// rounding would give "2 min 60 s".
std::string duration(double seconds) {
    char text[32];
    if (seconds < 100)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 6000)
        std::snprintf(text, sizeof text, "%.0f min %02.0f s", std::floor(seconds / 60),
                      std::floor(std::fmod(seconds, 60)));
    else
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    return text;
}

} // namespace

std::string ContractionProgressLine::describe(const ContractionProgress& progress,
                                              double nodesPerSecond) {
    char share[16];
    // A graph without nodes counts as done, which also avoids dividing by zero.
    std::snprintf(share, sizeof share, "%.1f %%",
                  progress.numNodes == 0 ? 100.0 : 100.0 * progress.contracted / progress.numNodes);
    std::string text = std::string("Contraction hierarchy for ") +
                       Graph::metricName(progress.metric) + ": " + share + " of " +
                       String::prettyInt(progress.numNodes) + " nodes, " +
                       String::prettyInt(progress.shortcuts) + " shortcuts, ";
    // The rate is rounded up so that a slow one, such as 0.3, does not read as 0; the time left
    // uses the exact rate.
    if (nodesPerSecond > 0 && progress.contracted < progress.numNodes)
        text += String::prettyInt(static_cast<std::uint64_t>(std::ceil(nodesPerSecond))) +
                " nodes/s, " + duration(progress.seconds) + ", about " +
                duration((progress.numNodes - progress.contracted) / nodesPerSecond) + " left";
    else
        text += duration(progress.seconds);
    return text;
}

double ContractionProgressLine::recentRate(const ContractionProgress& progress) {
    samples.emplace_back(progress.seconds, progress.contracted);
    // Drops the oldest sample while the next is itself ten seconds old. With samples at 0, 4, 9
    // and 15 s, the one at 0 goes and the rate spans 4 to 15.
    while (samples.size() > 2 && progress.seconds - samples[1].first >= 10)
        samples.pop_front();
    const auto& [seconds, contracted] = samples.front();
    const double elapsed = progress.seconds - seconds;
    // The first report is compared with itself, so it has no rate yet.
    return elapsed < 0.05 ? 0 : (progress.contracted - contracted) / elapsed;
}

void ContractionProgressLine::update(const ContractionProgress& progress) {
    const double rate = recentRate(progress);
    const bool done = progress.contracted == progress.numNodes;
    if (rewrite) {
        // The final state is shown however recent the last redraw.
        if (!done && lastShown >= 0 && progress.seconds - lastShown < 0.2)
            return;
        // Carriage return, then erase to the end of the line.
        out << "\r\33[K" << describe(progress, rate) << std::flush;
        shown = true;
        lastShown = progress.seconds;
        return;
    }
    // Twenty steps of 5 %: 47 % is step 9. The initial -1 matches none, so the first report is
    // written.
    const int step = progress.numNodes == 0
                         ? 20
                         : static_cast<int>(20.0 * progress.contracted / progress.numNodes);
    if (step == lastStep && progress.seconds - lastShown < 30)
        return;
    lastStep = step;
    lastShown = progress.seconds;
    out << describe(progress, rate) << std::endl;
}

void ContractionProgressLine::finish() {
    // Does nothing visible when called again, as the destructor does after an explicit call.
    if (shown)
        out << "\r\33[K" << std::flush;
    shown = false;
    lastShown = -1;
    lastStep = -1;
    samples.clear();
}

} // namespace Routing
