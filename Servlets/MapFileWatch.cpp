/*
 * Takes a file's stat data at construction and compares it with a fresh stat in change(). An empty
 * path means that nothing is watched.
 */
#include "Servlets/MapFileWatch.h"

#include <sys/stat.h>
#include <utility>

namespace Orvane {

MapFileWatch::MapFileWatch(std::string path) : watched(std::move(path)) {
    // Without a recorded identity there is nothing to compare with, so a failed stat turns the
    // watch off and change() returns "" from then on.
    if (!identify(watched, recorded))
        watched.clear();
}

bool MapFileWatch::identify(const std::string& path, Identity& identity) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return false;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modifiedSeconds = status.st_mtim.tv_sec;
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
}

std::string MapFileWatch::change() const {
    Identity now;
    if (watched.empty() || !identify(watched, now))
        return "";
    // Device and inode come first: another file at this path may differ in size and time without
    // affecting the mapped one.
    if (now.device != recorded.device || now.inode != recorded.inode)
        return "";
    if (now.size == recorded.size && now.modifiedSeconds == recorded.modifiedSeconds &&
        now.modifiedNanoseconds == recorded.modifiedNanoseconds)
        return "";
    // With 100 bytes recorded, 80 now reads "truncated" and 120 "extended"; 100 with a new
    // modification time reads "overwritten".
    const std::string how = now.size < recorded.size   ? "truncated"
                            : now.size > recorded.size ? "extended"
                                                       : "overwritten";
    return "The map file " + watched + " changed since the server loaded it (" + how +
           " in place), so its answers could be wrong; the server must be restarted to serve "
           "the new map. Replace graph files by rename (as orvane-graph import does).";
}

} // namespace Orvane
