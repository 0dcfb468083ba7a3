#include "Utilities/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        error = path + ": cannot read its size: " + std::strerror(errno);
        ::close(descriptor);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": not a regular file";
        ::close(descriptor);
        return nullptr;
    }
    const std::size_t length = static_cast<std::size_t>(status.st_size);
    void* address = nullptr;
    if (length > 0) {
        address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
        if (address == MAP_FAILED) {
            error = path + ": cannot map: " + std::strerror(errno);
            ::close(descriptor);
            return nullptr;
        }
    }
    // Pages read from disk through this mapping come in folios of 2 MiB where
    // the file system allows it, so that a forked child, which starts with
    // none of them in its page tables, faults once per 2 MiB, not per 64 KiB.
    if (length > 0)
        ::madvise(address, length, MADV_HUGEPAGE);
    // The mapping holds its own reference to the file.
    ::close(descriptor);
    return std::shared_ptr<const MappedFile>(
        new MappedFile(path, static_cast<const std::byte*>(address), length));
}

MappedFile::~MappedFile() {
    if (bytes != nullptr)
        ::munmap(const_cast<std::byte*>(bytes), length);
}

void MappedFile::willNeed(std::size_t offset, std::size_t size) const {
    if (bytes == nullptr || offset >= length)
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = offset / page * page;
    const std::size_t end = std::min(length, offset + size);
    ::madvise(const_cast<std::byte*>(bytes) + begin, end - begin, MADV_WILLNEED);
}

std::size_t MappedFile::mapInHugePages(const std::atomic<bool>* stop) const {
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
    // In pieces: the kernel holds the address space's lock for each, and a
    // fork waits for it.
    constexpr std::size_t piece = std::size_t{64} << 20;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < length; at += piece) {
        if (stop != nullptr && stop->load())
            break;
        const std::size_t bytesHere = std::min(piece, length - at);
        if (::madvise(const_cast<std::byte*>(bytes) + at, bytesHere, MADV_COLLAPSE) == 0)
            taken += bytesHere;
        else if (errno == EINVAL)
            break; // a kernel that knows no MADV_COLLAPSE, or a mapping it refuses
    }
    return taken;
}

void MappedFile::releaseResidentPages() const {
    releaseResidentPages(0, length);
}

void MappedFile::releaseResidentPages(std::size_t offset, std::size_t size) const {
    if (bytes == nullptr || offset >= length)
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = (offset + page - 1) / page * page;
    const std::size_t end = std::min(length, offset + size) / page * page;
    // A read-only shared mapping: nothing in it can be lost.
    if (begin < end)
        ::madvise(const_cast<std::byte*>(bytes) + begin, end - begin, MADV_DONTNEED);
}

void MappedFile::readScattered(bool scattered) const {
    if (bytes != nullptr)
        ::madvise(const_cast<std::byte*>(bytes), length, scattered ? MADV_RANDOM : MADV_NORMAL);
}
