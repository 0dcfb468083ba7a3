#pragma once

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"
#include "Routing/Distance.h"

#include <cstdint>
#include <vector>

namespace Routing {

class ArcChanges;
class CCHPartialCustomization;

// One metric on a customizable contraction hierarchy: for each arc of the
// topology, the weight upwards (from the lower rank to the higher) and
// downwards, and how each unpacks.
//
// Customization sets each arc to the input arc's weight (infinite where the
// graph has none), then takes every lower triangle {v, a, b} (v below both)
// into account, bottom-up: a to b may go through v. Ranks of equal height in
// the elimination tree write disjoint arcs and read only lower ones, so each
// height runs on all threads. Perfect customization then goes top-down over
// the upper and intermediate triangles and finds each arc's true distance;
// an arc direction whose customized weight exceeds it lies on no shortest
// path and is left out of the query weights, which shrinks every search.
class CCHMetric {
public:
    // 0: every core.
    CCHMetric(const CCHTopology& topology, const Graph::RoadGraph& graph, Graph::Metric metric,
              unsigned threads = 0);

    Graph::Metric metric() const { return weightsMetric; }
    const CCHTopology& topology() const { return *cch; }

    // Weights the query searches by: infinite where perfect customization
    // found the arc on no shortest path.
    Distance upWeight(std::uint32_t arc) const { return queryUp[arc]; }
    Distance downWeight(std::uint32_t arc) const { return queryDown[arc]; }
    const Distance* queryWeights(bool upwards) const {
        return upwards ? queryUp.data() : queryDown.data();
    }
    // The weights of customization before the perfect pruning (an upper
    // bound by a real path through lower ranks, exact for the query as
    // well): what a partial customization changes and a query with
    // closures searches by.
    const Distance* customizedWeights(bool upwards) const {
        return upwards ? up.data() : down.data();
    }
    // The closures that a CCHPartialCustomization applies now, or null.
    const ArcChanges* appliedChanges() const { return applied; }
    // How a direction unpacks: a graph arc (its id with graphArcBit set) or
    // the rank of the middle node below both ends.
    std::uint32_t upUnpack(std::uint32_t arc) const { return unpackUp[arc]; }
    std::uint32_t downUnpack(std::uint32_t arc) const { return unpackDown[arc]; }
    static constexpr std::uint32_t noUnpack = 0xFFFFFFFFu;

    // Arc directions kept for queries, of 2 × numArcs().
    std::size_t numKeptDirections() const;

    void shareWithChildren() const;

private:
    friend class CCHPartialCustomization;

    void initialise(const Graph::RoadGraph& graph);
    void customize(unsigned threads);
    void perfect(unsigned threads);

    const CCHTopology* cch;
    Graph::Metric weightsMetric;
    // Customized (an upper bound by a real path, what unpacking follows).
    // Mutable for a CCHPartialCustomization, which changes them for one
    // run with closures and restores every entry it wrote.
    mutable std::vector<Distance> up, down;
    mutable std::vector<std::uint32_t> unpackUp, unpackDown;
    mutable const ArcChanges* applied = nullptr;
    std::vector<Distance> queryUp, queryDown;
};

} // namespace Routing
