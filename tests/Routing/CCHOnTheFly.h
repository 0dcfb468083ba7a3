#pragma once
// The customizable contraction hierarchy's query with the interface of the
// other queries: made from a graph and a metric, on an order, a topology and
// a customization made once per graph and metric for the test program's
// life.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHQuery.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"
#include "Routing/CustomizableContractionHierarchy/NestedDissection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class CCHOnTheFly : public Routing::CCHQuery {
public:
    CCHOnTheFly(const Graph::RoadGraph& graph, Graph::Metric metric)
        : CCHQuery(graph, metricOf(graph, metric)) {}

    static const Routing::CCHTopology& topologyOf(const Graph::RoadGraph& graph) {
        // By content, not address: a graph on the stack may come again at
        // the address of one gone.
        static std::map<std::uint64_t, std::unique_ptr<Routing::CCHTopology>> built;
        auto& topology = built[Routing::fingerprintOf(graph).checksum];
        if (!topology)
            topology = std::make_unique<Routing::CCHTopology>(
                Routing::buildCCHTopology(graph, Routing::nestedDissectionOrder(graph)));
        return *topology;
    }

    static const Routing::CCHMetric& metricOf(const Graph::RoadGraph& graph, Graph::Metric metric) {
        static std::map<std::pair<std::uint64_t, Graph::Metric>,
                        std::unique_ptr<Routing::CCHMetric>>
            customized;
        auto& weights = customized[{Routing::fingerprintOf(graph).checksum, metric}];
        if (!weights)
            weights = std::make_unique<Routing::CCHMetric>(topologyOf(graph), graph, metric);
        return *weights;
    }
};
