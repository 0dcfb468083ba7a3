#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

// Writes a file so that readers see either the old file or the complete new
// one, never a part: the bytes go to a temporary file in the same folder
// ("<target>.tmp.XXXXXX"), which is flushed to disk and then renamed over the
// target. No temporary file outlives its writer for long: it is removed on
// failure, by the destructor, on any signal that ends the process and that
// the program left to its default (SIGKILL aside), and, if its writer was
// killed outright, by the next write of the same target. While one is being
// written, a size limit (SIGXFSZ) makes a write fail instead of ending the
// process.
class AtomicFile {
public:
    // Removes temporary files of `path` that killed writers left, then
    // creates its own; on failure `ok()` is false and `error()` says why.
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless `commit()` succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return !failed.load(std::memory_order_acquire); }
    // Only once no thread writes any more.
    const std::string& error() const { return error_; }

    // Appends bytes; after the first failure every call does nothing.
    void write(const void* data, std::size_t bytes);
    // Appends zero bytes up to the next multiple of `alignment`.
    void padTo(std::size_t alignment);
    std::size_t written() const { return offset; }

    // Makes the file `bytes` long, every byte zero, with its disk space
    // taken where the file system can (so that a full disk or a size limit
    // fails here, not halfway). For writeAt and map; write and padTo append
    // after it.
    void resize(std::size_t bytes);
    // Writes bytes at `position`, leaving the end of the file where it is if
    // they lie within it. Threads may write different ranges at once.
    // Returns the bytes written (all of them unless it failed).
    std::size_t writeAt(std::size_t position, const void* data, std::size_t bytes);
    // The resized file mapped for writing, until commit or destruction; or
    // null where its disk space could not be taken (a full disk would then
    // end the process at a page instead of failing a write) or it cannot be
    // mapped, and writeAt serves.
    char* map();

    // Flushes, renames over the target and flushes the folder. Returns ok().
    bool commit();

private:
    void fail(const std::string& what);
    void unmap();

    std::string targetPath;
    std::string temporaryPath;
    int descriptor = -1;
    std::size_t offset = 0;
    bool reserved = false;
    char* mapped = nullptr;
    bool committed = false;
    // Where the signal handlers know the temporary file, or -1.
    int signalSlot = -1;
    // The first failure's text, set once under the mutex.
    std::atomic<bool> failed{false};
    std::mutex failing;
    std::string error_;
};
