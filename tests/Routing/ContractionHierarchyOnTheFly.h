#pragma once
// The contraction hierarchy query with the interface of the other queries:
// made from a graph and a metric, on a hierarchy built once per graph and
// metric for the test program's life.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyQuery.h"

#include <cstdint>
#include <map>
#include <utility>

class ContractionHierarchyOnTheFly : public Routing::ContractionHierarchyQuery {
public:
    ContractionHierarchyOnTheFly(const Graph::RoadGraph& graph, Graph::Metric metric)
        : ContractionHierarchyQuery(graph, hierarchyOf(graph, metric)) {}

    static const Routing::ContractionHierarchy& hierarchyOf(const Graph::RoadGraph& graph,
                                                            Graph::Metric metric) {
        // By content, not address: a graph on the stack may come again
        // at the address of one gone.
        static std::map<std::pair<std::uint64_t, Graph::Metric>, Routing::ContractionHierarchy>
            built;
        const auto key = std::make_pair(Routing::fingerprintOf(graph).checksum, metric);
        auto found = built.find(key);
        if (found == built.end())
            found = built.emplace(key, Routing::buildContractionHierarchy(graph, metric)).first;
        return found->second;
    }
};
