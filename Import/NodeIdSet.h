#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Import {

// A set of OSM node ids that numbers its members 0 .. size() - 1: a bitmap
// over the id range (zig-zag coded, see keyOf) in blocks of 4096 keys,
// allocated only where ids occur, with a running count per 64-bit word. Insertion, membership and
// rank each take a few memory accesses close to those of nearby ids, where a sorted array would
// need a binary search and a hash table a cache miss per id. The rank order is that of the ids,
// negative ids (those of unsaved edits) interleaved with the positive ones.
class NodeIdSet {
public:
    void insert(std::int64_t id) {
        const std::uint64_t key = keyOf(id);
        const std::uint64_t block = key >> blockBits;
        if (block < maxDenseBlocks && block >= blockOfKeyBlock.size())
            blockOfKeyBlock.resize(
                std::min(maxDenseBlocks,
                         std::max<std::uint64_t>(block + 1, 2 * blockOfKeyBlock.size())),
                noBlock);
        std::uint32_t& slot = block < maxDenseBlocks
                                  ? blockOfKeyBlock[block]
                                  : farBlocks.emplace(block, noBlock).first->second;
        if (slot == noBlock) {
            slot = static_cast<std::uint32_t>(words.size() / wordsPerBlock);
            words.resize(words.size() + wordsPerBlock, 0);
        }
        words[slot * wordsPerBlock + wordInBlock(key)] |= bitOf(key);
        frozen = false;
    }

    // Counts the members; needed once after the last insert and before the
    // first rank.
    void freeze() {
        wordRank.resize(words.size());
        std::uint32_t count = 0;
        auto countBlock = [&](std::uint64_t slot) {
            for (std::uint64_t w = slot * wordsPerBlock; w < (slot + 1) * wordsPerBlock; ++w) {
                wordRank[w] = count;
                count += bitCount(words[w]);
            }
        };
        // Blocks were allocated in order of first use; ranks follow the ids.
        for (std::uint32_t slot : blockOfKeyBlock)
            if (slot != noBlock)
                countBlock(slot);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> far(farBlocks.begin(),
                                                                 farBlocks.end());
        std::sort(far.begin(), far.end());
        for (const auto& [block, slot] : far)
            countBlock(slot);
        members = count;
        frozen = true;
    }

    std::uint32_t size() const {
        assert(frozen);
        return members;
    }

    static constexpr std::uint32_t notFound = UINT32_MAX;

    // The rank of `id` (the number of members before it) if it is a member,
    // else `notFound`.
    std::uint32_t find(std::int64_t id) const {
        assert(frozen);
        const std::uint64_t key = keyOf(id);
        const std::uint64_t word = wordIndex(key);
        if (word == noWord || (words[word] & bitOf(key)) == 0)
            return notFound;
        const std::uint64_t below = words[word] & (bitOf(key) - 1);
        return wordRank[word] + bitCount(below);
    }

private:
    static constexpr unsigned blockBits = 12;
    static constexpr std::uint64_t wordsPerBlock = (1u << blockBits) / 64;
    static constexpr std::uint32_t noBlock = UINT32_MAX;
    static constexpr std::uint64_t noWord = UINT64_MAX;

    // Without -mpopcnt (not in the x86-64 baseline) the builtin is a call
    // into libgcc; this stays inline.
    static std::uint32_t bitCount(std::uint64_t x) {
        x -= (x >> 1) & 0x5555555555555555ULL;
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
        return static_cast<std::uint32_t>((x * 0x0101010101010101ULL) >> 56);
    }

    // Zig-zag: 0, -1, 1, -2, 2, ... become 0, 1, 2, 3, 4, ..., so that the
    // usual positive ids stay dense.
    static std::uint64_t keyOf(std::int64_t id) {
        return id >= 0 ? static_cast<std::uint64_t>(id) << 1
                       : ((static_cast<std::uint64_t>(-(id + 1))) << 1) | 1;
    }
    static std::uint64_t wordInBlock(std::uint64_t key) { return (key >> 6) & (wordsPerBlock - 1); }
    static std::uint64_t bitOf(std::uint64_t key) { return std::uint64_t{1} << (key & 63); }

    std::uint64_t wordIndex(std::uint64_t key) const {
        const std::uint64_t block = key >> blockBits;
        std::uint64_t slot = noBlock;
        if (block < blockOfKeyBlock.size()) {
            slot = blockOfKeyBlock[block];
        } else if (block >= maxDenseBlocks) {
            const auto far = farBlocks.find(block);
            if (far != farBlocks.end())
                slot = far->second;
        }
        return slot == noBlock ? noWord : slot * wordsPerBlock + wordInBlock(key);
    }

    // Blocks of ids up to 2^35 (beyond the planet's 1.3e10 so far) are found
    // by a table of 64 MiB at most; the rare blocks beyond, by a hash.
    static constexpr std::uint64_t maxDenseBlocks = std::uint64_t{1} << (36 - blockBits);
    std::vector<std::uint32_t> blockOfKeyBlock;
    std::unordered_map<std::uint64_t, std::uint32_t> farBlocks;
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> wordRank;
    std::uint32_t members = 0;
    bool frozen = true;
};

} // namespace Import
