/*
 * Exercises PageSharing::shareWithChildren, which puts the whole pages of a range on a private
 * file mapping at the same address. The tests fill vectors from a fixed random sequence, share
 * them and compare checksums, in this process and in children forked by inChild. What the kernel
 * made of the range is read from /proc: resident sizes by residentKiB, flags, offset and backing
 * file by mappingOf.
 */
#include "Utilities/PageSharing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// The fixed seed gives the same values at each call, so a failure can be repeated. A byte count
// that is no multiple of eight is rounded down.
std::vector<std::uint64_t> randomValues(std::size_t bytes) {
    std::vector<std::uint64_t> values(bytes / sizeof(std::uint64_t));
    std::mt19937_64 random(42);
    for (std::uint64_t& value : values)
        value = random();
    return values;
}

// The sum depends on the order: 1, 2 gives 33 and 2, 1 gives 63, so exchanged content shows as
// well as changed content. It wraps modulo 2^64.
std::uint64_t checksum(const std::vector<std::uint64_t>& values) {
    return std::accumulate(values.begin(), values.end(), std::uint64_t(0),
                           [](std::uint64_t sum, std::uint64_t value) { return sum * 31 + value; });
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The six characters of "VmRSS:" are cut off; stol skips the blanks before the number and
        // stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Runs `work` in a forked child and returns the number it reports.
template <typename WORK> long inChild(WORK work) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const long answer = work();
        (void)!write(channel[1], &answer, sizeof(answer));
        // _exit runs no exit handlers and flushes no stdio buffers, so output the parent had
        // buffered before the fork is not written twice.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting makes the read return
    // 0 instead of blocking; the answer then stays -1.
    close(channel[1]);
    long answer = -1;
    EXPECT_EQ(read(channel[0], &answer, sizeof(answer)), static_cast<ssize_t>(sizeof(answer)));
    close(channel[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return answer;
}

} // namespace

TEST(PageSharing, MovesTheWholePagesInsideTheRange) {
    std::vector<char> buffer(8 * pageBytes);
    // Rounds up to a page boundary: with 4096-byte pages an address 16 past a boundary moves on by
    // 4080. The outer remainder turns a full page into 0 for an address already aligned. Eight
    // pages leave room for the largest case after that step.
    char* const aligned =
        buffer.data() +
        (pageBytes - reinterpret_cast<std::uintptr_t>(buffer.data()) % pageBytes) % pageBytes;
    struct Case {
        std::size_t offset;
        std::size_t bytes;
        std::size_t moved;
    };
    // Only pages wholly inside the range count. From offset 1, three pages' worth of bytes ends
    // one byte into the fourth page, so the first and the fourth are cut and two remain.
    const Case cases[] = {
        {0, 0, 0},
        {0, pageBytes - 1, 0},
        {1, pageBytes, 0},
        {0, pageBytes, pageBytes},
        {1, 3 * pageBytes, 2 * pageBytes},
        {0, 3 * pageBytes + 7, 3 * pageBytes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageSharing::shareWithChildren(aligned + c.offset, c.bytes), c.moved)
            << "offset " << c.offset << ", " << c.bytes << " bytes";
    }
    EXPECT_EQ(PageSharing::shareWithChildren(nullptr, 4 * pageBytes), 0u);
    EXPECT_EQ(PageSharing::shareWithChildren(std::vector<int>(10)), 0u);
}

TEST(PageSharing, KeepsContentAndStaysWritable) {
    std::vector<std::uint64_t> values = randomValues(16 << 20);
    values.resize(values.size() - 3); // an end that is not on a page boundary
    const std::uint64_t before = checksum(values);
    // Less than one page can stay behind at either end, hence less than two in all.
    EXPECT_GT(PageSharing::shareWithChildren(values),
              values.size() * sizeof(std::uint64_t) - 2 * pageBytes);
    EXPECT_EQ(checksum(values), before);

    // Flipping one bit is certain to change the sum: the value is weighted with a power of 31,
    // which is odd and so never vanishes modulo 2^64.
    values[12345] ^= 1;
    EXPECT_NE(checksum(values), before);
    values[12345] ^= 1;
    EXPECT_EQ(checksum(values), before);
}

TEST(PageSharing, WritesOfAChildStayInTheChild) {
    std::vector<std::uint64_t> values = randomValues(8 << 20);
    const std::uint64_t before = checksum(values);
    ASSERT_GT(PageSharing::shareWithChildren(values), 0u);

    const long childSum = inChild([&values] {
        // A step of 1000 values is 8000 bytes, so the writes are spread over the whole buffer.
        for (std::size_t i = 0; i < values.size(); i += 1000)
            values[i] = 0;
        return static_cast<long>(checksum(values) != 0);
    });
    EXPECT_EQ(childSum, 1);
    EXPECT_EQ(checksum(values), before);
    // A second child starts from the original content, not the first one's.
    EXPECT_EQ(inChild([&values] { return static_cast<long>(checksum(values) % 1000003); }),
              static_cast<long>(before % 1000003));
}

// A forked child gets the page table entries of ordinary written memory, so
// those pages count in its resident size at once; shared pages are only
// faulted in when the child touches them.
TEST(PageSharing, ForkDoesNotCopyTheSharedPages) {
    const std::size_t bytes = std::size_t(64) << 20;
    const long bufferKiB = static_cast<long>(bytes / 1024);
    // The run without sharing is the control: it shows that the child's resident size does include
    // the buffer when nothing is moved.
    for (const bool share : {false, true}) {
        std::vector<std::uint64_t> values = randomValues(bytes);
        if (share) {
            ASSERT_GT(PageSharing::shareWithChildren(values), bytes - 2 * pageBytes);
        }
        const std::uint64_t sum = checksum(values); // faults the pages in
        const long parentKiB = residentKiB();
        const long childKiB = inChild([] { return residentKiB(); });
        EXPECT_NE(sum, 0u);
        if (share) {
            // The buffer is 65536 KiB, so the child must be more than 58982 KiB smaller than the
            // parent; the last tenth is left for other differences.
            EXPECT_LT(childKiB, parentKiB - bufferKiB * 9 / 10)
                << "parent " << parentKiB << " KiB, child " << childKiB << " KiB";
        } else {
            EXPECT_GT(childKiB, bufferKiB)
                << "parent " << parentKiB << " KiB, child " << childKiB << " KiB";
        }
    }
}

namespace {

struct MappingLine {
    unsigned long long begin = 0;
    std::string flags; // e.g. "rw-p"
    unsigned long long offset = 0;
    std::string path;
};

// The line of /proc/self/maps that holds `address`.
MappingLine mappingOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto wanted = reinterpret_cast<unsigned long long>(address);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long begin = 0, end = 0, offset = 0;
        char flags[5] = {};
        int pathAt = 0;
        // %n is not counted, so four conversions make a full match. It gives the index at which
        // the path begins, after the device and inode that are read but not kept.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %*s %*s %n", &begin, &end, flags, &offset,
                        &pathAt) < 4)
            continue;
        if (begin <= wanted && wanted < end)
            return {begin, flags, offset, pathAt > 0 ? line.substr(pathAt) : std::string()};
    }
    return {};
}

// Restores $TMPDIR when a test is done with it.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const char* folder) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR"))
            saved = old;
        setenv("TMPDIR", folder, 1);
    }
    ~TemporaryFolderSetting() {
        if (saved.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved.c_str(), 1);
    }

private:
    // Empty when the variable was not set; the destructor then removes it.
    std::string saved;
};

} // namespace

// The pages go to an unnamed file of the temporary folder, whose file system
// may keep them in huge folios; a folder that cannot hold one leaves the
// memory file. Either way the mapping is private, and its file offset agrees
// with the address modulo 2 MiB, so that whole 2 MiB folios can be mapped.
TEST(PageSharing, KeepsThePagesInTheTemporaryFolderOrAMemoryFile) {
    // An array that can be written to, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/orvane-page-sharing-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Case {
        const char* temporaryFolder;
        std::string expectedPathStart;
    };
    // Linux lists an unnamed file as "#" and a number under its folder, and a memory file under
    // "/memfd:" and its name, both followed by "(deleted)".
    const Case cases[] = {
        {folder, std::string(folder) + "/#"},
        {"/nonexistent-orvane-folder", "/memfd:orvane-shared-pages"},
    };
    for (const Case& c : cases) {
        TemporaryFolderSetting setting(c.temporaryFolder);
        std::vector<std::uint64_t> values = randomValues(6 << 20);
        const std::uint64_t before = checksum(values);
        ASSERT_GT(PageSharing::shareWithChildren(values), 0u) << c.temporaryFolder;
        // The middle of the 6 MiB, well away from partial pages at the ends.
        const char* inside = reinterpret_cast<const char*>(values.data()) + (3 << 20);
        const MappingLine line = mappingOf(inside);
        EXPECT_EQ(line.path.rfind(c.expectedPathStart, 0), 0u)
            << c.temporaryFolder << ": mapped from '" << line.path << "'";
        EXPECT_NE(line.path.find("(deleted)"), std::string::npos) << line.path;
        EXPECT_EQ(line.flags, "rw-p") << line.path;
        // A mapping at 0x7f0000201000 from offset 0x1000 differs by 0x7f0000200000, a multiple of
        // 2 MiB. Should the offset be the larger, the unsigned wrap does no harm, as 2^64 is such
        // a multiple too.
        EXPECT_EQ((line.begin - line.offset) % (2u << 20), 0u)
            << std::hex << "mapped at " << line.begin << " from offset " << line.offset;
        EXPECT_EQ(checksum(values), before) << c.temporaryFolder;
        // The remainder fits a long, which the full unsigned 64-bit sum may not.
        EXPECT_EQ(inChild([&values] { return static_cast<long>(checksum(values) % 1000003); }),
                  static_cast<long>(before % 1000003))
            << c.temporaryFolder;
    }
    rmdir(folder);
}
