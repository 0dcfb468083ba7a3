// A server that runs every query in a forked child, with limits, memory per
// run slot made before the first fork, and 503 while its data is on its way:
//   ServingSnippet -d <document root> [-p <port>]
#include "Algorithms/Algorithm.h"
#include "Algorithms/AlgorithmUnavailable.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Server/CommandLineParser.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Server/ServingLimits.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"
#include "Utilities/Vorla.h"

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Counts the runs of each slot in a page shared with the children: what a
// child writes there, the next child of its slot finds. Anything else a
// child writes is its own copy's, gone when it ends.
class SlotRuns : public Algorithm {
public:
    void prepareSlots(int count) override {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ORVANE_ASSERT(page != MAP_FAILED && count <= 512, "no page for " << count << " slots");
        runs = static_cast<std::uint64_t*>(page);
    }
    void useSlot(int slot) override { this->slot = slot; }

    std::vector<Result> run(NodeId, NodeId) override {
        if (!ready.load())
            throw AlgorithmUnavailable("The table is being made; try again in a moment.", 1);
        Result result("Slot runs", Vorla::green);
        result.parameters.emplace_back("Slot", std::to_string(slot));
        if (slot >= 0)
            result.parameters.emplace_back("Runs of the slot", std::to_string(++runs[slot]));
        return {result};
    }

    // Set in the parent; a child sees it as it was at its fork.
    std::atomic<bool> ready{false};

private:
    std::uint64_t* runs = nullptr;
    int slot = -1;
};

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::ServerSettings settings = Orvane::readSettings(argc, argv);
    Orvane::ServingLimits limits = Orvane::ServingLimits::forRoutePlanning();
    limits.children = 2;         // -j: runs side by side, in slots 0 and 1
    limits.timeLimitSeconds = 5; // -t: a child beyond it is killed (504)
    Orvane::HTTPServer server(true, limits);
    server.SetRootDirectory(settings.rootDirectory);

    const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();
    CoordinateTree<Geometry::GeoMetirc> tree(points, 10);
    SlotRuns slotRuns;
    // Calls prepareSlots(limits.children) before the server listens.
    Orvane::StandardServlets<CoordinateTree<Geometry::GeoMetirc>> servlets(
        server, points, tree, {{"slotRuns", "Slot runs", slotRuns}});

    // Made behind the listening server: the runs forked before then answer
    // 503 with Retry-After.
    std::thread making([&slotRuns] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        slotRuns.ready = true;
    });
    // A key kills the running children; a key while none runs stops it.
    const int status = Orvane::runServer(server, settings.port);
    making.join();
    return status;
}
