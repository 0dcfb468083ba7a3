#include "Utilities/PageSharing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

std::vector<std::uint64_t> randomValues(std::size_t bytes) {
    std::vector<std::uint64_t> values(bytes / sizeof(std::uint64_t));
    std::mt19937_64 random(42);
    for (std::uint64_t& value : values)
        value = random();
    return values;
}

std::uint64_t checksum(const std::vector<std::uint64_t>& values) {
    return std::accumulate(values.begin(), values.end(), std::uint64_t(0),
                           [](std::uint64_t sum, std::uint64_t value) { return sum * 31 + value; });
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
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
        _exit(0);
    }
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
    char* const aligned =
        buffer.data() +
        (pageBytes - reinterpret_cast<std::uintptr_t>(buffer.data()) % pageBytes) % pageBytes;
    struct Case {
        std::size_t offset;
        std::size_t bytes;
        std::size_t moved;
    };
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
    EXPECT_GT(PageSharing::shareWithChildren(values),
              values.size() * sizeof(std::uint64_t) - 2 * pageBytes);
    EXPECT_EQ(checksum(values), before);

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
            EXPECT_LT(childKiB, parentKiB - bufferKiB * 9 / 10)
                << "parent " << parentKiB << " KiB, child " << childKiB << " KiB";
        } else {
            EXPECT_GT(childKiB, bufferKiB)
                << "parent " << parentKiB << " KiB, child " << childKiB << " KiB";
        }
    }
}
