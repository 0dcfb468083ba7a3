#pragma once

#include "Algorithms/Routing/Pending.h"
#include "DataStructures/Graph/Metric.h"
#include "Routing/ContractionHierarchy/ContractionHierarchy.h"

// The contraction hierarchy of one metric as a server holds it: there, being
// checked, being built (and how far), or not to be had (see Pending).
class PendingHierarchy : public Pending<Routing::ContractionHierarchy> {
public:
    explicit PendingHierarchy(Graph::Metric metric);
    // Ready from the start.
    explicit PendingHierarchy(Routing::ContractionHierarchy hierarchy);

    // Its build has contracted `share` (0 to 1) of the nodes.
    void building(double share);
    // The graph file holds it; its check has yet to pass.
    void checking();
};
