#pragma once

#include "Algorithms/Routing/PendingCustomization.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/CustomizableContractionHierarchy/CCHTopology.h"

#include <atomic>
#include <memory>
#include <thread>

namespace Orvane {

// Prepares the customizable contraction hierarchy while the server serves:
// its topology (read from the graph file, or ordered, eliminated and stored
// there) and then each metric's customization, published as it finishes.
//
// It runs on a thread of the server, at a lower priority than the queries,
// since customization is made at every start and must end in the server's
// memory anyway; each finished array is handed to PageSharing before it is
// published, so that it leaves what every query's fork copies.
class CCHPreparation {
public:
    // `file`: the graph file `graph` was mapped from, or null. `order`:
    // whether a topology the file lacks is made (else the customizations
    // are not available); a stored one is customized either way.
    CCHPreparation(const Graph::RoadGraph& graph, const Graph::GraphFile* file, bool order,
                   PendingCustomization& travelTime, PendingCustomization& length);
    // Waits for the thread.
    ~CCHPreparation();
    CCHPreparation(const CCHPreparation&) = delete;
    CCHPreparation& operator=(const CCHPreparation&) = delete;

    // The preparation starts.
    void go();
    // Whether it has ended (everything published, or said why not).
    bool finished() const { return done.load(std::memory_order_acquire); }

    // Set in the environment, the preparation waits before its first step
    // until the file it names exists: tests see the server's answers
    // meanwhile.
    static constexpr const char* holdVariable = "ORVANE_HOLD_CUSTOMIZATION";

private:
    void prepare();

    const Graph::RoadGraph& graph;
    const Graph::GraphFile* const file;
    const bool order;
    PendingCustomization* const pending[2];
    // What the published customizations point to, for the server's life.
    std::unique_ptr<Routing::CCHTopology> topology;
    std::atomic<bool> done{false};
    std::thread worker;
};

} // namespace Orvane
