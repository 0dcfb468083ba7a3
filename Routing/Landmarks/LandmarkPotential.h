#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Distance.h"
#include "Routing/Landmarks/Landmarks.h"

#include <cstdint>

namespace Routing {

// A lower bound on the distance from a node to a target by the triangle
// inequality over landmarks: for a landmark L, d(v, t) is at least
// d(L, t) - d(L, v) and at least d(v, L) - d(t, L). The bound is the largest
// of these over all landmarks, and never below zero. It is feasible (an
// arc's weight is never below the drop of the bound along it), so A* with it
// settles each node once and stays exact.
//
// A term whose distances are not both known (a landmark that does not reach
// a node, or is not reached from it) is left out: the bound stays below the
// distance. Feasibility may then fail, but only at arcs into nodes that
// cannot reach the target, which no route passes.
class LandmarkPotential {
public:
    LandmarkPotential() = default;
    explicit LandmarkPotential(const Landmarks& landmarks) : landmarks(&landmarks) {}

    Distance operator()(std::uint32_t node, std::uint32_t target) const {
        const std::uint32_t count = landmarks->count();
        const Distance* fromNode = landmarks->fromLandmarks(node);
        const Distance* toNode = landmarks->toLandmarks(node);
        const Distance* fromTarget = landmarks->fromLandmarks(target);
        const Distance* toTarget = landmarks->toLandmarks(target);
        Distance best = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A smaller distance is a known one, so one test per term checks
            // both that it is positive and that both distances are known.
            const Distance ahead = fromTarget[i] != infiniteDistance && fromNode[i] < fromTarget[i]
                                       ? fromTarget[i] - fromNode[i]
                                       : 0;
            const Distance behind = toNode[i] != infiniteDistance && toTarget[i] < toNode[i]
                                        ? toNode[i] - toTarget[i]
                                        : 0;
            best = best < ahead ? ahead : best;
            best = best < behind ? behind : best;
        }
        return best;
    }

private:
    const Landmarks* landmarks = nullptr;
};

// The bound as A* asks for it.
inline Distance lowerBound(const LandmarkPotential& potential, const Graph::RoadGraph&,
                           std::uint32_t node, std::uint32_t target) {
    return potential(node, target);
}

} // namespace Routing
