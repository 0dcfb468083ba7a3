#include "Utilities/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AtomicFile::AtomicFile(std::string path) : targetPath(std::move(path)) {
    // mkstemp needs a writable template; the temporary file sits beside the
    // target so that the rename stays within one file system.
    std::vector<char> name(targetPath.begin(), targetPath.end());
    const char suffix[] = ".tmp.XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error_ = targetPath + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return;
    }
    temporaryPath = name.data();
    // mkstemp creates 0600; the file is data that others may read.
    ::fchmod(descriptor, 0644);
}

AtomicFile::~AtomicFile() {
    if (descriptor >= 0)
        ::close(descriptor);
    if (!committed && !temporaryPath.empty())
        ::unlink(temporaryPath.c_str());
}

void AtomicFile::fail(const std::string& what) {
    if (error_.empty())
        error_ = targetPath + ": " + what + ": " + std::strerror(errno);
}

void AtomicFile::write(const void* data, std::size_t bytes) {
    const char* next = static_cast<const char*>(data);
    while (ok() && bytes > 0) {
        const ssize_t done = ::write(descriptor, next, bytes);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write");
            return;
        }
        next += done;
        bytes -= static_cast<std::size_t>(done);
        offset += static_cast<std::size_t>(done);
    }
}

void AtomicFile::padTo(std::size_t alignment) {
    static const char zeros[4096] = {};
    std::size_t missing = (alignment - offset % alignment) % alignment;
    while (ok() && missing > 0) {
        const std::size_t part = std::min(missing, sizeof(zeros));
        write(zeros, part);
        missing -= part;
    }
}

bool AtomicFile::commit() {
    if (!ok() || committed)
        return ok();
    if (::fsync(descriptor) != 0) {
        fail("cannot flush to disk");
        return false;
    }
    if (::close(descriptor) != 0) {
        descriptor = -1;
        fail("cannot close");
        return false;
    }
    descriptor = -1;
    if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        fail("cannot rename " + temporaryPath + " to it");
        return false;
    }
    committed = true;
    // The rename itself is durable only once the folder is flushed.
    const std::size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}
