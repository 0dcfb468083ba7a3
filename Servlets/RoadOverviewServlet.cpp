/*
 * Builds a compact JSON drawing of the road network once, in the constructor, and sends that same
 * text for each request. The graph's arcs become undirected segments, thinned to the fastest when
 * there are too many. The nodes they use are renumbered, then coordinates and segment ends are
 * written as differences from earlier values, which keeps the numbers short. A reader restores
 * them by running sums and divides coordinates by "Scale".
 */
#include "Servlets/RoadOverviewServlet.h"

#include "Server/Response.h"
#include "Utilities/ParallelFor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// One undirected road piece between two different nodes, with `from` the smaller id.
struct Segment {
    std::uint32_t from;
    std::uint32_t to;
    // Metres per second along it: what decides which roads a thinned
    // overview keeps.
    double speed;
};

// Binary search for the first arc of `tail` whose head is not below `head`; it relies on that sort
// order.
bool hasArc(const Graph::RoadGraph& graph, std::uint32_t tail, std::uint32_t head) {
    // A node's arcs are sorted by head.
    std::uint32_t low = graph.firstOut(tail);
    std::uint32_t high = graph.endOut(tail);
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (graph.head(middle) < head)
            low = middle + 1;
        else
            high = middle;
    }
    // The bound is tested first, since `low` may be one past the last arc of `tail`.
    return low < graph.endOut(tail) && graph.head(low) == head;
}

// By tail, in shares of the nodes side by side (part of every start at a
// million nodes), joined in order: the same list as one pass makes.
std::vector<Segment> segmentsOf(const Graph::RoadGraph& graph) {
    const auto lengths = graph.weights(Graph::Metric::Length);
    const auto times = graph.weights(Graph::Metric::TravelTime);
    // Below 65536 nodes a single share does all the work; above, there are at most 16.
    const std::size_t shares =
        graph.numNodes() < (1u << 16) ? 1 : std::min(Parallel::defaultThreads(), 16u);
    std::vector<std::vector<Segment>> parts(shares);
    const std::size_t nodes = graph.numNodes();
    const auto share = [&](unsigned, std::size_t s) {
        // Each share appends to its own part only, so no lock is needed.
        std::vector<Segment>& part = parts[s];
        // A share ends where the next begins, so no node is skipped or taken twice: 100000 nodes
        // in 16 shares give 0 to 6249, then 6250 onwards.
        const auto last = static_cast<std::uint32_t>(nodes * (s + 1) / shares);
        for (auto tail = static_cast<std::uint32_t>(nodes * s / shares); tail < last; ++tail) {
            for (std::uint32_t arc = graph.firstOut(tail); arc < graph.endOut(tail); ++arc) {
                const std::uint32_t head = graph.head(arc);
                // A pair joined both ways is listed from its smaller node only.
                if (head == tail || (head < tail && hasArc(graph, head, tail)))
                    continue;
                // Length 2000 with time 1000 gives 20. A zero time gives speed 0, which avoids the
                // division and ranks the segment last.
                const double speed = times[arc] == 0 ? 0.0 : 10.0 * lengths[arc] / times[arc];
                part.push_back({std::min(tail, head), std::max(tail, head), speed});
            }
        }
    };
    Parallel::forEachIndex(shares, share, static_cast<unsigned>(shares), 1);
    std::vector<Segment> segments = std::move(parts[0]);
    for (std::size_t s = 1; s < shares; ++s)
        segments.insert(segments.end(), parts[s].begin(), parts[s].end());
    return segments;
}

void appendNumber(std::string& out, long long value) {
    // Room for a sign and the 19 digits of a 64-bit value.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

} // namespace

RoadOverviewServlet::RoadOverviewServlet(const Graph::RoadGraph& graph, std::size_t maxSegments)
    : Servlet("road_overview") {
    std::vector<Segment> kept = segmentsOf(graph);
    if (kept.size() > maxSegments) {
        // Moves the fastest maxSegments to the front without sorting everything; which of several
        // equally fast segments stay at the cut is unspecified.
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(maxSegments),
                         kept.end(),
                         [](const Segment& a, const Segment& b) { return a.speed > b.speed; });
        kept.resize(maxSegments);
    }
    // Ordering by `from` keeps the differences between successive segments from going negative.
    std::sort(kept.begin(), kept.end(), [](const Segment& a, const Segment& b) {
        return std::pair(a.from, a.to) < std::pair(b.from, b.to);
    });
    segments = kept.size();

    // Listed nodes get indices in id order.
    constexpr std::uint32_t unlisted = UINT32_MAX;
    // Any value other than `unlisted` marks a node as used; the zeros set here are replaced by
    // real indices in the node loop.
    std::vector<std::uint32_t> index(graph.numNodes(), unlisted);
    for (const Segment& segment : kept)
        index[segment.from] = index[segment.to] = 0;
    text = "{\"Scale\":";
    appendNumber(text, scale);
    text += ",\"Nodes\":[";
    std::uint32_t listed = 0;
    long long latitude = 0;
    long long longitude = 0;
    for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
        if (index[node] == unlisted)
            continue;
        index[node] = listed++;
        const Geometry::Point& position = graph.position(node);
        const long long lat = std::llround(position.latitude * scale);
        const long long lon = std::llround(position.longitude * scale);
        if (listed > 1)
            text += ',';
        // Differences are taken between rounded values, so rounding errors do not add up: 100,
        // 103, 101 is written as 100, 3, -2.
        appendNumber(text, lat - latitude);
        text += ',';
        appendNumber(text, lon - longitude);
        latitude = lat;
        longitude = lon;
    }
    text += "],\"Segments\":[";
    long long previous = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const long long from = index[kept[i].from];
        const long long to = index[kept[i].to];
        if (i > 0)
            text += ',';
        // Segments (0,2), (0,5), (3,4) are written as 0,2,0,5,3,1: the step from the previous
        // start, then the distance to the end.
        appendNumber(text, from - previous);
        text += ',';
        appendNumber(text, to - from);
        previous = from;
    }
    text += "]}";
}

void RoadOverviewServlet::Process(Orvane::mg_connection* connection,
                                  const Orvane::mg_request_info*) {
    Orvane::ResponseJSON(text).Write(connection);
}
