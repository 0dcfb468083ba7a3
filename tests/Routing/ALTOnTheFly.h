#pragma once
// The ALT query with the interface of the other queries: made from a graph
// and a metric, on landmarks selected once per graph and metric for the test
// program's life.

#include "DataStructures/Graph/Metric.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/Landmarks/ALT.h"
#include "Routing/Landmarks/LandmarkSelection.h"

#include <cstdint>
#include <map>
#include <utility>

class ALTOnTheFly : public Routing::ALT {
public:
    ALTOnTheFly(const Graph::RoadGraph& graph, Graph::Metric metric)
        : Routing::ALT(graph, metric, Routing::LandmarkPotential(landmarksOf(graph, metric))) {}

    static const Routing::Landmarks& landmarksOf(const Graph::RoadGraph& graph,
                                                 Graph::Metric metric) {
        // By content, not address: a graph on the stack may come again at
        // the address of one gone.
        static std::map<std::pair<std::uint64_t, Graph::Metric>, Routing::Landmarks> selected;
        const auto key = std::make_pair(Routing::fingerprintOf(graph).checksum, metric);
        auto found = selected.find(key);
        if (found == selected.end())
            found = selected.emplace(key, Routing::selectLandmarks(graph, metric)).first;
        return found->second;
    }
};
