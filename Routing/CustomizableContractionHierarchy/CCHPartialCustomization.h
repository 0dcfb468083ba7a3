#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ArcChanges.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/Distance.h"

#include <cstdint>
#include <vector>

namespace Routing {

// Closed and slowed arcs applied to a customized metric for one run, in
// the time the change takes rather than a customization's: the hierarchy
// arcs of the changed graph arcs are customized again from their input
// weight and lower triangles, and an arc whose weight changed makes the
// arcs whose lower triangles it closes do the same, bottom-up by lower
// rank, so that each is computed once from final arcs. The query then
// searches the customized weights (CCHMetric::customizedWeights): the
// perfect customization's pruning rests on distances the closures may
// lengthen.
//
// Every entry written is logged and restored when the object goes, so the
// metric is as customized again afterwards (a forked child's writes are
// private in any case). One at a time per metric, and no other query on it
// meanwhile.
class CCHPartialCustomization {
public:
    // `changes` outlives the object; `metric` is of a topology of `graph`.
    CCHPartialCustomization(const CCHMetric& metric, const Graph::RoadGraph& graph,
                            const ArcChanges& changes);
    ~CCHPartialCustomization();
    CCHPartialCustomization(const CCHPartialCustomization&) = delete;
    CCHPartialCustomization& operator=(const CCHPartialCustomization&) = delete;

    // Hierarchy arcs customized again, and those of them that changed.
    std::size_t numRecomputed() const { return recomputed; }
    std::size_t numChanged() const { return undo.size(); }

private:
    struct Saved {
        std::uint32_t arc;
        Distance up, down;
        std::uint32_t unpackUp, unpackDown;
    };

    const CCHMetric& metric;
    std::vector<Saved> undo;
    std::size_t recomputed = 0;
};

} // namespace Routing
