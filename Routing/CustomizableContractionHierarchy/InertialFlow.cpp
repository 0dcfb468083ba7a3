/*
 * Splits a piece of a graph in two by maximum flow, trying four directions and keeping the split
 * with the fewest separator nodes. For each direction inertialFlowSeparator marks the two ends of
 * the sorted nodes as terminals, lets UnitFlow push as much flow as fits between them, and reads
 * the cut from what the sources still reach. UnitFlow works in phases: buildLevels measures the
 * distance from the sources, then augment sends single units along shortest paths until none is
 * left. sourceSide() gives a cut only after run() has finished.
 */
#include "Routing/CustomizableContractionHierarchy/InertialFlow.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Routing {
namespace {

// Dinic's maximum flow with unit capacities on every edge direction, from a
// set of sources to a set of sinks. Edge e and its twin (the same edge the
// other way, at the index the adjacency arrays give it) share one flow value:
// flow[e] = -flow[twin].
class UnitFlow {
public:
    // Finds each edge's twin by binary search, so the neighbours of every node must ascend and
    // each edge must be listed from both ends. The piece and the terminals are kept by reference
    // and must outlive this object.
    UnitFlow(const UndirectedPiece& piece, const std::vector<std::int8_t>& terminal)
        : piece(piece), terminal(terminal), flow(piece.neighbour.size(), 0),
          twin(piece.neighbour.size()), level(piece.numNodes()), nextEdge(piece.numNodes()) {
        const std::uint32_t n = piece.numNodes();
        for (std::uint32_t u = 0; u < n; ++u) {
            for (std::uint32_t e = piece.firstEdge[u]; e < piece.firstEdge[u + 1]; ++e) {
                const std::uint32_t v = piece.neighbour[e];
                const auto begin = piece.neighbour.begin() + piece.firstEdge[v];
                const auto end = piece.neighbour.begin() + piece.firstEdge[v + 1];
                twin[e] = static_cast<std::uint32_t>(std::lower_bound(begin, end, u) -
                                                     piece.neighbour.begin());
            }
        }
    }

    std::uint32_t run() {
        std::uint32_t total = 0;
        // Each phase uses up the shortest paths that remain; the flow is at its maximum once no
        // sink gets a level.
        while (buildLevels()) {
            // The edge cursors hold for one level graph only, so they start afresh in every phase.
            for (std::uint32_t u = 0; u < piece.numNodes(); ++u)
                nextEdge[u] = piece.firstEdge[u];
            for (std::uint32_t s = 0; s < piece.numNodes(); ++s) {
                if (terminal[s] != 1)
                    continue;
                // A source may send several units, one for each path found.
                while (augment(s))
                    ++total;
            }
        }
        return total;
    }

    // After run(): the nodes the sources still reach in the residual graph.
    std::vector<bool> sourceSide() const {
        std::vector<bool> reached(piece.numNodes(), false);
        std::vector<std::uint32_t> stack;
        for (std::uint32_t s = 0; s < piece.numNodes(); ++s)
            if (terminal[s] == 1) {
                reached[s] = true;
                stack.push_back(s);
            }
        while (!stack.empty()) {
            const std::uint32_t u = stack.back();
            stack.pop_back();
            for (std::uint32_t e = piece.firstEdge[u]; e < piece.firstEdge[u + 1]; ++e) {
                const std::uint32_t v = piece.neighbour[e];
                // An edge is open while its flow is below 1. No sink is reached once the flow is
                // at its maximum, so every edge that leaves the reached set is full, and those
                // edges are the minimum cut.
                if (!reached[v] && flow[e] < 1) {
                    reached[v] = true;
                    stack.push_back(v);
                }
            }
        }
        return reached;
    }

private:
    bool buildLevels() {
        std::fill(level.begin(), level.end(), -1);
        std::vector<std::uint32_t> queue;
        for (std::uint32_t s = 0; s < piece.numNodes(); ++s)
            if (terminal[s] == 1) {
                level[s] = 0;
                queue.push_back(s);
            }
        bool sinkReached = false;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::uint32_t u = queue[head];
            if (terminal[u] == 2) {
                sinkReached = true;
                // Paths end at the first sink, so the search does not go on through it.
                continue;
            }
            for (std::uint32_t e = piece.firstEdge[u]; e < piece.firstEdge[u + 1]; ++e) {
                const std::uint32_t v = piece.neighbour[e];
                // A flow of -1 counts as open too: pushing along such an edge first cancels the
                // unit that runs the other way.
                if (level[v] < 0 && flow[e] < 1) {
                    level[v] = level[u] + 1;
                    queue.push_back(v);
                }
            }
        }
        return sinkReached;
    }

    // One path of the level graph from `source` to a sink, by depth-first
    // search with an explicit stack and each node's next edge to try.
    bool augment(std::uint32_t source) {
        path.clear();
        std::uint32_t u = source;
        for (;;) {
            if (terminal[u] == 2) {
                // Both directions change together, which keeps flow[e] = -flow[twin[e]].
                for (const std::uint32_t e : path) {
                    ++flow[e];
                    --flow[twin[e]];
                }
                return true;
            }
            bool advanced = false;
            // The cursor is a reference, so edges passed over here stay passed over for later
            // paths of the phase. On success it stays on the edge taken, which is tested again
            // next time.
            for (std::uint32_t& e = nextEdge[u]; e < piece.firstEdge[u + 1]; ++e) {
                const std::uint32_t v = piece.neighbour[e];
                if (flow[e] < 1 && level[v] == level[u] + 1 && terminal[v] != 1) {
                    path.push_back(e);
                    u = v;
                    advanced = true;
                    break;
                }
            }
            if (advanced)
                continue;
            // A dead end: never try it again in this phase.
            level[u] = -1;
            if (path.empty())
                return false;
            const std::uint32_t back = path.back();
            path.pop_back();
            // Steps back to the node before the dead end, which is the head of the last edge left
            // on the path or the source itself, and moves its cursor past the edge that failed.
            u = path.empty() ? source : piece.neighbour[path.back()];
            ++nextEdge[u];
            (void)back;
        }
    }

    const UndirectedPiece& piece;
    const std::vector<std::int8_t>& terminal; // 1 source, 2 sink, 0 neither
    // Stays within -1 to 1, so a byte per edge direction is enough.
    std::vector<std::int8_t> flow;
    std::vector<std::uint32_t> twin;
    std::vector<int> level;
    std::vector<std::uint32_t> nextEdge;
    std::vector<std::uint32_t> path;
};

} // namespace

std::vector<std::uint8_t> inertialFlowSeparator(const UndirectedPiece& piece) {
    const std::uint32_t n = piece.numNodes();
    double meanLatitude = 0;
    for (const Geometry::Point& p : piece.position)
        meanLatitude += p.latitude;
    meanLatitude /= std::max(1u, n);
    // A degree of longitude shrinks with the cosine of the latitude, to half its length at 60
    // degrees; without the scale the directions would be skewed.
    const double lonScale = std::cos(meanLatitude * M_PI / 180.0);
    // Half a turn is enough, since the opposite direction would only swap sources and sinks.
    const double angles[] = {0.0, M_PI / 4, M_PI / 2, 3 * M_PI / 4};

    std::vector<std::uint8_t> best;
    std::size_t bestSeparator = ~std::size_t{0};
    std::size_t bestImbalance = 0;
    std::vector<std::uint32_t> byProjection(n);
    for (const double angle : angles) {
        const double dx = std::cos(angle), dy = std::sin(angle);
        std::vector<double> projection(n);
        for (std::uint32_t u = 0; u < n; ++u)
            projection[u] =
                dx * piece.position[u].longitude * lonScale + dy * piece.position[u].latitude;
        std::iota(byProjection.begin(), byProjection.end(), 0u);
        // Ties go by node index, so equal projections cannot make the order, and with it the cut,
        // depend on the sort.
        std::sort(byProjection.begin(), byProjection.end(), [&](std::uint32_t a, std::uint32_t b) {
            return projection[a] < projection[b] || (projection[a] == projection[b] && a < b);
        });
        std::vector<std::int8_t> terminal(n, 0);
        // With 10 nodes this is 2: the first two become sources, the last two sinks, and the six
        // between them are left to the flow.
        const std::uint32_t quarter = std::max(1u, n / 4);
        for (std::uint32_t i = 0; i < quarter; ++i) {
            terminal[byProjection[i]] = 1;
            terminal[byProjection[n - 1 - i]] = 2;
        }
        UnitFlow flow(piece, terminal);
        flow.run();
        const std::vector<bool> source = flow.sourceSide();
        std::vector<std::uint8_t> side(n);
        std::size_t separator = 0, sourceCount = 0;
        for (std::uint32_t u = 0; u < n; ++u) {
            side[u] = source[u] ? 0 : 1;
            if (!source[u])
                continue;
            // One neighbour across the cut puts a node into the separator. Only source-side nodes
            // are moved, so the sink side keeps all of its nodes.
            for (std::uint32_t e = piece.firstEdge[u]; e < piece.firstEdge[u + 1]; ++e)
                if (!source[piece.neighbour[e]]) {
                    side[u] = 2;
                    ++separator;
                    break;
                }
            sourceCount += side[u] == 0;
        }
        // If 5 of 10 nodes are on the source side and 2 of them touch the cut, the counts are 2, 3
        // and 5 and the imbalance is 2.
        const std::size_t sinkCount = n - separator - sourceCount;
        const std::size_t imbalance =
            sourceCount > sinkCount ? sourceCount - sinkCount : sinkCount - sourceCount;
        // Separators are compared by nodes, not by cut edges. Equal ones go to the better balanced
        // split, and after that to the earlier angle.
        if (separator < bestSeparator ||
            (separator == bestSeparator && imbalance < bestImbalance)) {
            best = std::move(side);
            bestSeparator = separator;
            bestImbalance = imbalance;
        }
    }
    return best;
}

} // namespace Routing
