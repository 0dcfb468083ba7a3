/*
 * Maps a scratch file through MappedFile and holds the result against the vector the file was
 * written from, then checks that paths which are no regular file are refused. The bytes and the
 * size are compared directly. The kernel's own view of the mapping comes from /proc/self/smaps
 * through vmFlagsOf.
 */
#include "Utilities/MappedFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The "VmFlags:" words of the mapping in /proc/self/smaps that holds `address`.
std::string vmFlagsOf(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<unsigned long long>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long begin = 0, end = 0;
        // A range line has its first blank before its first colon, which stands in the device
        // number; in a line such as "Rss: 4 kB" the colon comes first, so it cannot move `inside`.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2 &&
            line.find(':') > line.find(' '))
            inside = begin <= wanted && wanted < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return {};
}

} // namespace

// A child reading the mapping faults once per folio; the mapping asks for
// folios of huge-page size, read-only and shared, with the file's bytes.
TEST(MappedFile, MapsTheFileReadOnlySharedAndAdvisedForHugePages) {
    char path[] = "/tmp/orvane-mapped-file-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::vector<std::uint32_t> values(3 << 20);
    // The multiplier is odd, so no two values are equal modulo 2^32 and a misplaced page would
    // show in the comparison.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const std::size_t bytes = values.size() * sizeof(values[0]);
    ASSERT_EQ(write(descriptor, values.data(), bytes), static_cast<ssize_t>(bytes));
    close(descriptor);

    std::string error;
    std::shared_ptr<const MappedFile> file = MappedFile::open(path, error);
    // The mapping keeps the content alive without the name, and a failing assertion below leaves
    // no file behind.
    unlink(path);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->size(), bytes);
    EXPECT_EQ(std::memcmp(file->data(), values.data(), bytes), 0);
    const std::string flags = vmFlagsOf(file->data() + bytes / 2);
    for (const char* flag : {" rd ", " ms ", " hg "})
        EXPECT_NE(flags.find(flag), std::string::npos) << "VmFlags:" << flags << "lacks" << flag;
    EXPECT_EQ(flags.find(" wr "), std::string::npos) << "VmFlags:" << flags;
}

TEST(MappedFile, RefusesWhatIsNoRegularFileNamingIt) {
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c :
         {Case{"/nonexistent-orvane-file", "cannot open"}, Case{"/tmp", "not a regular file"}}) {
        std::string error;
        EXPECT_FALSE(MappedFile::open(c.path, error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
