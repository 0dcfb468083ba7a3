#include "Utilities/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char temporarySuffix[] = ".tmp.XXXXXX";

// The temporary files of this process that a signal must not leave behind.
// The handler may run at any moment on any thread, so it reads only slots
// of atomic pointers and calls only unlink, signal and raise.
class TemporaryFiles {
public:
    static TemporaryFiles& instance() {
        // Never destroyed: a signal may come during the exit.
        static TemporaryFiles* files = new TemporaryFiles;
        return *files;
    }

    // Returns the slot, or -1 when all are taken (the file is then only
    // removed on the ordinary paths).
    int add(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        for (int slot = 0; slot < slotCount; ++slot) {
            if (paths[slot].load() != nullptr)
                continue;
            owners[slot].store(::getpid());
            paths[slot].store(::strdup(path.c_str()));
            if (live++ == 0)
                installHandlers();
            return slot;
        }
        return -1;
    }

    void remove(int slot) {
        if (slot < 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        char* path = paths[slot].exchange(nullptr);
        std::free(path);
        if (--live == 0)
            restoreHandlers();
    }

private:
    static constexpr int slotCount = 64;
    // Signals whose default ends the process. SIGKILL and SIGSTOP cannot be
    // caught; a killed writer's file goes at the next write of its target.
    static constexpr int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGABRT, SIGBUS,
                                      SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM,
                                      SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF};
    static constexpr int signalCount = sizeof signals / sizeof signals[0];

    static void onSignal(int number) {
        TemporaryFiles& files = instance();
        const pid_t self = ::getpid();
        for (int slot = 0; slot < slotCount; ++slot) {
            const char* path = files.paths[slot].load();
            // A forked child inherits the slots; the files are its parent's.
            if (path != nullptr && files.owners[slot].load() == self)
                ::unlink(path);
        }
        // SA_RESETHAND has put the default back; SA_NODEFER lets it act now.
        ::raise(number);
    }

    // Only where the program left the default: a handler of its own decides
    // for itself, and may not end the process at all.
    void installHandlers() {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < signalCount; ++i) {
            installed[i] = false;
            struct sigaction current;
            if (::sigaction(signals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
                (current.sa_flags & SA_SIGINFO) == 0)
                installed[i] = ::sigaction(signals[i], &action, nullptr) == 0;
        }
        // Beyond a size limit (ulimit -f) a write then fails with EFBIG and
        // the writer says so, instead of the process ending.
        struct sigaction sizeLimit;
        ignoringSizeLimit =
            ::sigaction(SIGXFSZ, nullptr, &sizeLimit) == 0 && sizeLimit.sa_handler == SIG_DFL &&
            (sizeLimit.sa_flags & SA_SIGINFO) == 0 && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    }

    void restoreHandlers() {
        for (int i = 0; i < signalCount; ++i) {
            struct sigaction current;
            if (installed[i] && ::sigaction(signals[i], nullptr, &current) == 0 &&
                current.sa_handler == onSignal)
                std::signal(signals[i], SIG_DFL);
            installed[i] = false;
        }
        if (ignoringSizeLimit)
            std::signal(SIGXFSZ, SIG_DFL);
        ignoringSizeLimit = false;
    }

    std::mutex mutex;
    std::atomic<char*> paths[slotCount] = {};
    std::atomic<pid_t> owners[slotCount] = {};
    int live = 0;
    bool installed[signalCount] = {};
    bool ignoringSizeLimit = false;
};

// Whether `name` is `base` and a temporary suffix of six characters, as
// mkstemp makes them.
bool isTemporaryOf(const char* name, const std::string& base) {
    const std::size_t suffixLength = sizeof temporarySuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length != base.size() + suffixLength ||
        base.compare(0, base.size(), name, base.size()) != 0)
        return false;
    const char* suffix = name + base.size();
    if (std::strncmp(suffix, ".tmp.", 5) != 0)
        return false;
    for (const char* c = suffix + 5; *c != '\0'; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Removes the temporary files that writers of `target` left when they were
// killed. A live writer holds a lock on its file for as long as it writes;
// in the moment between creating and locking, its file is empty and new,
// which a file left behind seldom is, so such a file is left alone.
void removeLeftTemporaries(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporaryOf(entry->d_name, base))
            continue;
        const int descriptor =
            ::openat(::dirfd(directory), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0)
            continue;
        struct stat status;
        const bool justCreated = ::fstat(descriptor, &status) == 0 && status.st_size == 0 &&
                                 std::time(nullptr) - status.st_mtime < 10;
        if (!justCreated && S_ISREG(status.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
        ::close(descriptor);
    }
    ::closedir(directory);
}

} // namespace

AtomicFile::AtomicFile(std::string path) : targetPath(std::move(path)) {
    removeLeftTemporaries(targetPath);
    // mkstemp needs a writable template; the temporary file sits beside the
    // target so that the rename stays within one file system.
    std::vector<char> name(targetPath.begin(), targetPath.end());
    name.insert(name.end(), temporarySuffix, temporarySuffix + sizeof(temporarySuffix));
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error_ = targetPath + ": cannot create a temporary file beside it: " + std::strerror(errno);
        failed = true;
        return;
    }
    // Held until the file is renamed or removed: the sign that it is in use.
    ::flock(descriptor, LOCK_EX);
    temporaryPath = name.data();
    signalSlot = TemporaryFiles::instance().add(temporaryPath);
    // mkstemp creates 0600; the file is data that others may read.
    ::fchmod(descriptor, 0644);
}

AtomicFile::~AtomicFile() {
    unmap();
    if (!committed && !temporaryPath.empty())
        ::unlink(temporaryPath.c_str());
    if (descriptor >= 0)
        ::close(descriptor);
    TemporaryFiles::instance().remove(signalSlot);
}

void AtomicFile::fail(const std::string& what) {
    const int number = errno;
    const std::lock_guard<std::mutex> lock(failing);
    if (!failed.load(std::memory_order_relaxed)) {
        error_ = targetPath + ": " + what + ": " + std::strerror(number);
        failed.store(true, std::memory_order_release);
    }
}

void AtomicFile::write(const void* data, std::size_t bytes) {
    offset += writeAt(offset, data, bytes);
}

void AtomicFile::resize(std::size_t bytes) {
    if (!ok())
        return;
    // Where the file system cannot reserve the space, a file of holes: the
    // writes then find a full disk themselves.
    const auto length = static_cast<off_t>(bytes);
    reserved = ::fallocate(descriptor, 0, 0, length) == 0;
    if (!reserved && (errno != EOPNOTSUPP || ::ftruncate(descriptor, length) != 0)) {
        fail("cannot write");
        return;
    }
    offset = bytes;
}

std::size_t AtomicFile::writeAt(std::size_t position, const void* data, std::size_t bytes) {
    const char* next = static_cast<const char*>(data);
    std::size_t written = 0;
    while (ok() && written < bytes) {
        const ssize_t done = ::pwrite(descriptor, next + written, bytes - written,
                                      static_cast<off_t>(position + written));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write");
            break;
        }
        written += static_cast<std::size_t>(done);
    }
    return written;
}

char* AtomicFile::map() {
    if (mapped != nullptr || !ok() || !reserved || offset == 0)
        return mapped;
    void* memory = ::mmap(nullptr, offset, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory != MAP_FAILED)
        mapped = static_cast<char*>(memory);
    return mapped;
}

void AtomicFile::unmap() {
    if (mapped != nullptr)
        ::munmap(mapped, offset);
    mapped = nullptr;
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
    // The mapping's pages are the file's; fsync writes them.
    unmap();
    if (::fsync(descriptor) != 0) {
        fail("cannot flush to disk");
        return false;
    }
    // Renamed while still locked, so that no other writer's clean-up takes
    // it for one left behind.
    if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        fail("cannot rename " + temporaryPath + " to it");
        return false;
    }
    committed = true;
    TemporaryFiles::instance().remove(signalSlot);
    signalSlot = -1;
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        fail("cannot close");
        return false;
    }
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
