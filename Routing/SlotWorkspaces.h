#pragma once

#include "DataStructures/Graph/RoadGraph.h"
#include "Routing/WorkspaceMemory.h"

#include <unistd.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Routing {

// The workspaces of one query type for a server that forks its runs: one
// per slot of runs side by side, made before the first fork in one mapping
// shared with the children and written once (see WorkspaceMemory), so that
// a run neither allocates nor clears anything the size of the graph. A run
// outside any slot (a server that does not fork, a test) gets a workspace
// in private memory, made when first asked for.
//
// Every slot holds a workspace of every algorithm, so the memory grows with
// the graph, the slots and the algorithms. A query type takes at most a
// thirty-second of the machine's memory: where the slots' workspaces need
// more, only as many slots as fit are prepared, and a run in another slot
// makes its workspace in private memory in its child (fresh zero pages,
// paid for as they are touched).
template <typename Workspace> class SlotWorkspaces {
public:
    explicit SlotWorkspaces(const Graph::RoadGraph& graph) : graph(&graph) {}

    // The bytes one query type may hold in prepared workspaces.
    static std::size_t budgetBytes() {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0
                   ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 32
                   : std::size_t{1} << 30;
    }

    // Makes up to `count` workspaces (as many as `budget` bytes hold), in
    // place of any made before; their memory is written at once, or with
    // `written` false only by populate (or a run's first touches).
    void prepare(int count, std::size_t budget = budgetBytes(), bool written = true) {
        slots.clear();
        if (count <= 0)
            return;
        // Measured on private memory, whose untouched pages cost nothing.
        std::size_t bytes = 0;
        {
            WorkspaceMemory probe;
            Workspace one(*graph, probe);
            bytes = probe.bytesTaken();
        }
        const std::size_t fit = bytes == 0 ? static_cast<std::size_t>(count) : budget / bytes;
        if (fit < static_cast<std::size_t>(count))
            count = static_cast<int>(fit);
        if (count == 0)
            return;
        shared = WorkspaceMemory::shared(bytes * static_cast<std::size_t>(count), written);
        starts.clear();
        for (int slot = 0; slot < count; ++slot) {
            starts.push_back(shared.bytesTaken());
            slots.push_back(std::make_unique<Workspace>(*graph, shared));
        }
        starts.push_back(shared.bytesTaken());
    }

    // Writes the pages of `slot`'s workspace (see WorkspaceMemory::populate),
    // while children may run on it; nothing for a slot not prepared.
    void populate(int slot) {
        if (slot >= 0 && slot < numSlots())
            shared.populate(starts[static_cast<std::size_t>(slot)],
                            starts[static_cast<std::size_t>(slot) + 1] -
                                starts[static_cast<std::size_t>(slot)]);
    }

    int numSlots() const { return static_cast<int>(slots.size()); }

    // The workspace of `slot`; the private one for a slot not prepared
    // (-1: outside any slot, or beyond the budget).
    Workspace& forSlot(int slot) {
        if (slot >= 0 && slot < numSlots())
            return *slots[static_cast<std::size_t>(slot)];
        if (!local) {
            localMemory = std::make_unique<WorkspaceMemory>();
            local = std::make_unique<Workspace>(*graph, *localMemory);
        }
        return *local;
    }

private:
    const Graph::RoadGraph* graph;
    WorkspaceMemory shared;
    std::vector<std::unique_ptr<Workspace>> slots;
    // Where each slot's workspace begins in `shared`, and where the last ends.
    std::vector<std::size_t> starts;
    std::unique_ptr<WorkspaceMemory> localMemory;
    std::unique_ptr<Workspace> local;
};

} // namespace Routing
