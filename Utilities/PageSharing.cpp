#include "Utilities/PageSharing.h"

#include "Utilities/Assert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace PageSharing {

namespace {

// Moved piece by piece, so that the copy in the memory file and the original
// pages never both hold more than this at once.
constexpr std::size_t pieceBytes = std::size_t(64) << 20;

bool writeAll(int file, const char* data, std::size_t bytes, off_t offset) {
    while (bytes > 0) {
        const ssize_t written = pwrite(file, data, bytes, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        bytes -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Huge pages, as far as the folder's file system gives them: a read of a page
// that is not yet in a child's page tables maps its whole folio, and the
// folio can be mapped as one 2 MiB entry only where the file offset and the
// address agree modulo this.
constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), or a memory
// file where the folder cannot hold one. The memory file's pages are shmem,
// which this machine's kind keeps in 4 KiB pages (shmem huge pages are off
// by default): a child faults every 64 KiB. A disk file system with large
// folios (ext4, XFS) keeps the same bytes in folios of up to 2 MiB, so a child
// faults once per 2 MiB: 1 GB costs about 500 faults instead of 16,000.
int openBackingFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0')
        folder = "/tmp";
    const int file = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0)
        return file;
    return memfd_create("orvane-shared-pages", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

} // namespace

std::size_t shareWithChildren(const void* data, std::size_t bytes) {
    const std::uintptr_t pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    if (data == nullptr || bytes < pageBytes)
        return 0;
    const std::uintptr_t begin = (start + pageBytes - 1) / pageBytes * pageBytes;
    const std::uintptr_t end = (start + bytes) / pageBytes * pageBytes;
    if (end <= begin)
        return 0;
    const std::size_t length = end - begin;

    const int file = openBackingFile();
    if (file < 0)
        return 0;
    // The bytes before `skew` stay a hole in the file.
    const off_t skew = static_cast<off_t>(begin % hugePageBytes);
    if (ftruncate(file, skew + static_cast<off_t>(length)) != 0) {
        close(file);
        return 0;
    }

    char* const base = reinterpret_cast<char*>(begin);
    for (std::size_t offset = 0; offset < length; offset += pieceBytes) {
        const std::size_t piece = std::min(pieceBytes, length - offset);
        // Until this piece is mapped the original pages are untouched, so a
        // failure here leaves the rest as ordinary memory.
        if (!writeAll(file, base + offset, piece, skew + static_cast<off_t>(offset))) {
            close(file);
            return offset;
        }
        void* mapped = mmap(base + offset, piece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                            file, skew + static_cast<off_t>(offset));
        // A failed fixed mapping may already have dropped the old pages:
        // the content is gone and the program cannot go on.
        ORVANE_ASSERT(mapped == base + offset, "Could not map shared pages at "
                                                   << static_cast<void*>(base + offset) << ": "
                                                   << std::strerror(errno));
    }
    // No one may change the file any more (a memory file can be sealed; the
    // unnamed file has no name to be opened by); the private mappings are
    // all that is left of it once it is closed.
    fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    close(file);
    return length;
}

} // namespace PageSharing
