#pragma once

#include "DataStructures/Graph/GraphFile.h"

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <string>

// Damage to a graph file's bytes, as a disk or a faulty writer leaves it.
// Needs xxHash (link xxhash).
namespace Testing {

constexpr std::size_t everyEntry = std::string::npos;

// Makes the header's checksum (bytes 32..39) right again: of the header with
// that field zero and the section table of `file`'s size.
inline void resealHeader(std::string& bytes, const Graph::GraphFile& file) {
    std::string covered = bytes.substr(0, 64 + file.sections().size() * 64);
    std::memset(&covered[32], 0, 8);
    const std::uint64_t checksum = XXH3_64bits(covered.data(), covered.size());
    std::memcpy(&bytes[32], &checksum, 8);
}

// Sets entry `at` of the named section of `file` in its `bytes`, or every
// entry for everyEntry; with `reseal`, the section's checksum and the
// header's are made right again, as a faulty writer would leave them, so
// that only the checks of the content can refuse the file.
template <typename T>
void damageSection(std::string& bytes, const Graph::GraphFile& file, const std::string& name,
                   std::size_t at, T value, bool reseal) {
    std::size_t entry = 0;
    while (entry < file.sections().size() && file.sections()[entry].name != name)
        ++entry;
    if (entry == file.sections().size())
        return;
    const Graph::GraphFile::Section& section = file.sections()[entry];
    for (std::size_t i = 0; i < section.bytes / sizeof(T); ++i)
        if (at == everyEntry || i == at)
            std::memcpy(&bytes[section.offset + i * sizeof(T)], &value, sizeof(T));
    if (!reseal)
        return;
    // The table entry's checksum is its last 8 of 64 bytes; the header's
    // (bytes 32..39) covers the header with that field zero and the table.
    const std::uint64_t checksum = XXH3_64bits(bytes.data() + section.offset, section.bytes);
    std::memcpy(&bytes[64 + entry * 64 + 56], &checksum, 8);
    resealHeader(bytes, file);
}

} // namespace Testing
