#pragma once

#include "Algorithms/Routing/Pending.h"
#include "DataStructures/Graph/Metric.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"

#include <string>

// One metric's customization of the customizable contraction hierarchy as a
// server holds it: there, being prepared (the shared order first, then the
// customizations one after the other), or not to be had (see Pending). The
// published metric names its topology, which must outlive this.
class PendingCustomization : public Pending<Routing::CCHMetric> {
public:
    explicit PendingCustomization(Graph::Metric metric);
    // Ready from the start.
    explicit PendingCustomization(Routing::CCHMetric customized);

    // The nodes are being ordered, `share` (0 to 1) of them done.
    void ordering(double share);
    // The order is there (read or made); the arcs are being derived from it.
    void eliminating();
    // Waits for the customization of `first`.
    void after(Graph::Metric first);
    // Its own customization runs.
    void customizing();
};
