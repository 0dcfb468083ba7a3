#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// A whole file mapped read-only and shared (PROT_READ, MAP_SHARED): its pages
// are the page cache's, so every process that maps it, and every child a
// process forks, reads the same memory without copying it. The mapping lives
// as long as the object.
class MappedFile {
public:
    // Maps `path`; on failure returns null and says why in `error`, naming
    // the file. An empty file is mapped as zero bytes without a mapping.
    static std::shared_ptr<const MappedFile> open(const std::string& path, std::string& error);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return bytes; }
    std::size_t size() const { return length; }
    const std::string& path() const { return filePath; }

    // Asks the kernel to read [offset, offset + size) ahead, for a range that
    // is about to be read from start to end.
    void willNeed(std::size_t offset, std::size_t size) const;
    // While true, a page that is not in memory is read alone, without the
    // read-ahead around it (megabytes on some disks): for a few scattered
    // reads, such as a header's checks.
    void readScattered(bool scattered) const;
    // Has the kernel hold the file's pages in 2 MiB folios, mapped whole
    // (MADV_COLLAPSE, Linux 6.1): a forked child, which starts with none of
    // the mapping in its page tables, then faults once per 2 MiB it reads
    // instead of once per 64 KiB. It reads the whole file and copies what is
    // not in 2 MiB yet, about a second per few GB, so a server does it
    // behind its listening socket. Changes nothing where the kernel or the
    // file system cannot (a file open for writing, say); `stop` ends it
    // between pieces of 64 MiB. Returns the bytes of the pieces the kernel
    // took.
    std::size_t mapInHugePages(const std::atomic<bool>* stop = nullptr) const;
    // Takes the file's pages out of this process's page tables: they stay in
    // the page cache, and a later read maps them again. For a reader that
    // has copied what it needs, so that pages it no longer reads count
    // neither in its resident size nor against the kernel's reclaim.
    void releaseResidentPages() const;
    // The same for the whole pages within [offset, offset + size).
    void releaseResidentPages(std::size_t offset, std::size_t size) const;

private:
    MappedFile(std::string path, const std::byte* bytes, std::size_t length)
        : filePath(std::move(path)), bytes(bytes), length(length) {}

    std::string filePath;
    const std::byte* bytes = nullptr;
    std::size_t length = 0;
};
