#pragma once

#include <cstddef>
#include <string>

// Writes a file so that readers see either the old file or the complete new
// one, never a part: the bytes go to a temporary file in the same folder,
// which is flushed to disk and then renamed over the target.
class AtomicFile {
public:
    // Creates the temporary file; on failure `ok()` is false and `error()`
    // says why.
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless `commit()` succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Appends bytes; after the first failure every call does nothing.
    void write(const void* data, std::size_t bytes);
    // Appends zero bytes up to the next multiple of `alignment`.
    void padTo(std::size_t alignment);
    std::size_t written() const { return offset; }

    // Flushes, renames over the target and flushes the folder. Returns ok().
    bool commit();

private:
    void fail(const std::string& what);
    static mode_t currentUmask();

    std::string targetPath;
    std::string temporaryPath;
    int descriptor = -1;
    std::size_t offset = 0;
    bool committed = false;
    std::string error_;
};
