/*
 * Answers from the file system's present state whether a path is a readable regular file and
 * whether it lies within a directory.
 */
#include "Server/FileSystem.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace FileSystem {

namespace {

bool canonical(const std::string& path, std::string& result) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return false;
    result = resolved;
    return true;
}

} // namespace

bool isFile(const std::string& path) {
    struct stat status {};
    // The type is checked before the open below, since opening a pipe for reading waits for a
    // writer.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    return stream.is_open();
}

bool isInside(const std::string& path, const std::string& directory) {
    std::string resolvedPath;
    std::string resolvedDirectory;
    if (!canonical(path, resolvedPath) || !canonical(directory, resolvedDirectory))
        return false;
    if (resolvedPath == resolvedDirectory)
        return true;
    // Without the closing slash "/srv/www" would also match "/srv/www2/a"; the root "/" already
    // ends in one.
    if (resolvedDirectory.back() != '/')
        resolvedDirectory += '/';
    return resolvedPath.compare(0, resolvedDirectory.size(), resolvedDirectory) == 0;
}

} // namespace FileSystem
