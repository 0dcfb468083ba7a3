#pragma once

#include "DataStructures/Graph/Metric.h"
#include "Routing/ContractionHierarchy/GraphFingerprint.h"
#include "Routing/Distance.h"
#include "Utilities/ArrayView.h"
#include "Utilities/PageSharing.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Routing {

// The arrays of a set of landmarks, owned: what the selection makes.
//
// Both distance arrays are node-major: the distances of node v to and from
// every landmark are entries v * count .. v * count + count - 1, so that a
// bound reads one or two cache lines per node. A node that cannot reach a
// landmark, or that a landmark cannot reach, has infiniteDistance there.
struct LandmarkArrays {
    std::vector<std::uint32_t> nodes;
    // fromLandmark[v * count + i]: distance from landmark i to node v.
    std::vector<Distance> fromLandmark;
    // toLandmark[v * count + i]: distance from node v to landmark i.
    std::vector<Distance> toLandmark;
};

// Landmarks of one road graph under one metric, with the distances between
// every node and each of them; read-only. The arrays live in vectors it owns
// (after a selection) or in a mapped graph file that `storage` keeps alive.
class Landmarks {
public:
    struct Views {
        ArrayView<std::uint32_t> nodes;
        ArrayView<Distance> fromLandmark;
        ArrayView<Distance> toLandmark;
    };

    Landmarks() = default;

    Landmarks(Graph::Metric metric, GraphFingerprint graph, LandmarkArrays arrays)
        : landmarkMetric(metric), fingerprint(graph),
          owned(std::make_shared<LandmarkArrays>(std::move(arrays))) {
        views = Views{owned->nodes, owned->fromLandmark, owned->toLandmark};
        storage = owned;
    }

    Landmarks(Graph::Metric metric, GraphFingerprint graph, Views views,
              std::shared_ptr<const void> storage)
        : landmarkMetric(metric), fingerprint(graph), views(views), storage(std::move(storage)) {}

    Graph::Metric metric() const { return landmarkMetric; }
    // The graph they were computed for.
    const GraphFingerprint& graph() const { return fingerprint; }
    const Views& arrays() const { return views; }

    std::uint32_t count() const { return static_cast<std::uint32_t>(views.nodes.size()); }
    std::uint32_t node(std::uint32_t landmark) const { return views.nodes[landmark]; }
    // The `count()` distances from each landmark to `node`, and from `node`
    // to each landmark.
    const Distance* fromLandmarks(std::uint32_t node) const {
        return views.fromLandmark.data() + std::size_t{node} * count();
    }
    const Distance* toLandmarks(std::uint32_t node) const {
        return views.toLandmark.data() + std::size_t{node} * count();
    }

    void shareWithChildren() const {
        if (!owned)
            return;
        PageSharing::shareWithChildren(owned->nodes);
        PageSharing::shareWithChildren(owned->fromLandmark);
        PageSharing::shareWithChildren(owned->toLandmark);
    }

    std::size_t memoryBytes() const {
        return views.nodes.size() * sizeof(std::uint32_t) +
               (views.fromLandmark.size() + views.toLandmark.size()) * sizeof(Distance);
    }

private:
    Graph::Metric landmarkMetric = Graph::Metric::TravelTime;
    GraphFingerprint fingerprint;
    Views views;
    std::shared_ptr<LandmarkArrays> owned;
    std::shared_ptr<const void> storage;
};

} // namespace Routing
