#pragma once

#include "Utilities/Assert.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace Routing {

// Where the working arrays of queries (labels, queues, settled nodes) come
// from. Every block taken starts as zero bytes.
//
// Private memory gives each block its own calloc: a large one comes
// straight from fresh pages of the kernel, so a query pays only for the
// pages it touches. That suits one process answering queries.
//
// Shared memory is one mapping that a server makes before it forks its
// runs, one workspace per slot of runs side by side, and writes once so
// that its pages exist. A forked child writes its slot's pages in place:
// fork copies no page tables of a shared mapping, the child only maps the
// pages it touches, and nothing is copied on write. The next child of the
// slot finds what the last one left, which is why everything a query keeps
// there (the rounds of timestamped arrays) holds up when a child was killed
// halfway.
class WorkspaceMemory {
public:
    WorkspaceMemory() = default;

    // `bytes` shared with forked children, every page written once (or,
    // with `written` false, only by populate).
    static WorkspaceMemory shared(std::size_t bytes, bool written = true) {
        WorkspaceMemory memory;
        memory.capacity = roundUp(bytes == 0 ? 1 : bytes, pageBytes);
        void* mapping = mmap(nullptr, memory.capacity, PROT_READ | PROT_WRITE,
                             MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ORVANE_ASSERT(mapping != MAP_FAILED,
                      "no shared memory for " << memory.capacity << " bytes of workspaces");
        memory.base = static_cast<char*>(mapping);
        // Where shmem may use huge pages (shmem_enabled "advise"), a child
        // then maps 2 MiB per fault instead of the fault-around's 64 KiB.
        madvise(memory.base, memory.capacity, MADV_HUGEPAGE);
        if (written)
            memory.populate(0, memory.capacity);
        return memory;
    }

    // Makes the shared pages of [offset, offset + bytes) exist, keeping
    // what they hold: a server does this behind its listening socket, while
    // children may already run on them. In pieces of a few MiB, so that a
    // fork (which takes the address space's lock) waits for one piece at
    // most.
    void populate(std::size_t offset, std::size_t bytes) {
        if (!isShared() || offset >= capacity)
            return;
        const std::size_t first = offset / pageBytes * pageBytes;
        const std::size_t last = std::min(capacity, roundUp(offset + bytes, pageBytes));
        constexpr std::size_t piece = std::size_t{4} << 20;
        for (std::size_t at = first; at < last; at += piece) {
            const std::size_t length = std::min(piece, last - at);
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
            // Faster than touching every page, where the kernel knows it
            // (5.14); else an atomic add of nothing to a byte of each page,
            // which keeps what a child writes meanwhile.
            if (madvise(base + at, length, MADV_POPULATE_WRITE) != 0)
                for (std::size_t page = at; page < at + length; page += pageBytes)
                    __atomic_fetch_add(base + page, 0, __ATOMIC_RELAXED);
        }
    }

    WorkspaceMemory(WorkspaceMemory&& other) noexcept {
        swap(other);
    }
    WorkspaceMemory& operator=(WorkspaceMemory&& other) noexcept {
        WorkspaceMemory gone(std::move(other));
        swap(gone);
        return *this;
    }
    WorkspaceMemory(const WorkspaceMemory&) = delete;
    WorkspaceMemory& operator=(const WorkspaceMemory&) = delete;

    ~WorkspaceMemory() {
        if (base != nullptr)
            munmap(base, capacity);
        for (void* block : blocks)
            std::free(block);
    }

    bool isShared() const {
        return base != nullptr;
    }

    // `count` values of T as zero bytes, aligned to a cache line.
    template <typename T> T* take(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "values aligned beyond malloc's");
        return static_cast<T*>(takeBytes(count * sizeof(T)));
    }

    // All bytes taken so far, each block rounded up to whole cache lines.
    std::size_t bytesTaken() const {
        return used;
    }

private:
    static constexpr std::size_t lineBytes = 64;
    static constexpr std::size_t pageBytes = 4096;

    static std::size_t roundUp(std::size_t bytes, std::size_t unit) {
        return (bytes + unit - 1) / unit * unit;
    }

    void* takeBytes(std::size_t bytes) {
        const std::size_t rounded = roundUp(bytes == 0 ? 1 : bytes, lineBytes);
        if (isShared()) {
            ORVANE_ASSERT(used + rounded <= capacity,
                          "workspaces need more than the " << capacity << " bytes mapped");
            void* block = base + used;
            used += rounded;
            return block;
        }
        void* block = std::calloc(rounded, 1);
        ORVANE_ASSERT(block != nullptr, "no memory for a block of " << rounded << " bytes");
        blocks.push_back(block);
        used += rounded;
        return block;
    }

    void swap(WorkspaceMemory& other) noexcept {
        std::swap(base, other.base);
        std::swap(capacity, other.capacity);
        std::swap(used, other.used);
        std::swap(blocks, other.blocks);
    }

    char* base = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::vector<void*> blocks;
};

} // namespace Routing
