#pragma once

#include <cstdint>
#include <string>

namespace Orvane {

// Whether the map file a server has mapped is still the file it read. A file
// written in place under a mapping changes what the mapping shows (wrong
// answers) or takes pages away from it (SIGBUS); a file replaced by rename
// leaves the mapped one as it was. So the watch records the file's identity
// (device, inode, size, modification time) once it is loaded and compares it
// per query: one stat, in the child, before anything reads the mapping.
class MapFileWatch {
public:
    // Watches nothing: for maps read into memory.
    MapFileWatch() = default;
    // Records `path` as it is now; the caller has just loaded it.
    explicit MapFileWatch(std::string path);

    // Empty while the file at the path is the one recorded, unchanged, or
    // is another one (replaced by rename) or gone, which leaves the mapping
    // intact; otherwise why the server must not answer from it.
    std::string change() const;

    const std::string& path() const { return watched; }

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
    };

    static bool identify(const std::string& path, Identity& identity);

    std::string watched;
    Identity recorded;
};

} // namespace Orvane
