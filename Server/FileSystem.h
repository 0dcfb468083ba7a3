#pragma once

#include <string>

namespace FileSystem {

// True when the path names a regular file that can be opened for reading.
// Directories, devices and pipes are not files to serve: a directory would
// answer with an empty body and a pipe could block the worker for ever.
bool isFile(const std::string& path);

// True when `path` resolves (symbolic links and "..") to `directory` itself
// or to something below it. Both must exist.
bool isInside(const std::string& path, const std::string& directory);

} // namespace FileSystem
