#pragma once

#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <utility>

namespace Routing {

// Shows how far a contraction is: share of nodes, shortcuts, the recent rate
// and the time left at that rate. Rewriting, it keeps one line that it
// redraws at most five times a second (for a terminal); otherwise it writes
// a line at every 5 % of the nodes and every 30 s between them, since the
// last per cent, the dense core, can take as long as all the others.
//
//     ContractionProgressLine line(std::cerr, isatty(STDERR_FILENO));
//     options.progress = [&line](const ContractionProgress& p) { line.update(p); return true; };
class ContractionProgressLine {
public:
    ContractionProgressLine(std::ostream& out, bool rewrite) : out(out), rewrite(rewrite) {}
    ~ContractionProgressLine() { finish(); }
    ContractionProgressLine(const ContractionProgressLine&) = delete;
    ContractionProgressLine& operator=(const ContractionProgressLine&) = delete;

    void update(const ContractionProgress& progress);
    // Ends a rewritten line, so that the next output starts on a line of its own.
    void finish();

    // "Contraction hierarchy for length (cm): 95.3 % of 1,000,000 nodes,
    // 8,123,456 shortcuts, 1,200 nodes/s, 81 s, about 40 s left"; a rate
    // of 0 leaves rate and time left out.
    static std::string describe(const ContractionProgress& progress, double nodesPerSecond);

private:
    // Nodes contracted per second over about the last ten seconds.
    double recentRate(const ContractionProgress& progress);

    std::ostream& out;
    const bool rewrite;
    bool shown = false;
    double lastShown = -1;
    int lastStep = -1;
    // (seconds, contracted) of earlier updates, oldest first.
    std::deque<std::pair<double, std::uint32_t>> samples;
};

} // namespace Routing
