#include "Utilities/AtomicFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// A child that has written a megabyte of `target` and waits to be killed;
// returns its pid once the bytes are written.
pid_t writerWaitingToBeKilled(const std::string& target) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        AtomicFile file(target);
        const std::vector<char> bytes(1 << 20, 'x');
        file.write(bytes.data(), bytes.size());
        const char done = file.ok() ? '1' : '0';
        (void)!::write(ready[1], &done, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const bool written = ::read(ready[0], &done, 1) == 1 && done == '1';
    ::close(ready[0]);
    return written ? child : -1;
}

// A killed import left its temporary file beside the target. A signal the
// program can catch now takes it away at once, and the process still ends
// by that signal; SIGKILL cannot be caught, so the next write of the same
// target takes it away.
TEST(AtomicFile, KilledWriterLeavesNoTemporaryFile) {
    TemporaryFolder folder("orvane-atomic-file");
    ASSERT_FALSE(folder.path().empty());
    const std::string target = folder.file("out.graph");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGUSR1, SIGPIPE, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t writer = writerWaitingToBeKilled(target);
        ASSERT_GT(writer, 0);
        ASSERT_EQ(entriesOf(folder.path()).size(), 1u);
        ::kill(writer, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entriesOf(folder.path()).size(), signal == SIGKILL ? 1u : 0u);

        AtomicFile next(target);
        next.write("new", 3);
        ASSERT_TRUE(next.commit()) << next.error();
        EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"out.graph"});
        std::filesystem::remove(target);
    }
}

// What ulimit -f does to an import: the write fails with the reason, and
// nothing is left.
TEST(AtomicFile, SizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
    TemporaryFolder folder("orvane-atomic-file");
    ASSERT_FALSE(folder.path().empty());
    const std::string target = folder.file("out.graph");
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool refused = false;
        {
            AtomicFile file(target);
            const std::vector<char> bytes(1 << 20, 'x');
            file.write(bytes.data(), bytes.size());
            refused = !file.commit() && file.error() == target + ": cannot write: File too large";
        }
        ::_exit(refused ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

// Another writer of the same target, in this process or a child of it, is
// not a killed one: its file stays, and a child's signal does not take it.
TEST(AtomicFile, LiveWritersKeepTheirTemporaryFiles) {
    TemporaryFolder folder("orvane-atomic-file");
    ASSERT_FALSE(folder.path().empty());
    const std::string target = folder.file("out.graph");
    AtomicFile first(target);
    first.write("first", 5);
    const pid_t child = ::fork();
    if (child == 0) {
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    {
        AtomicFile second(target);
        second.write("second", 6);
        EXPECT_EQ(entriesOf(folder.path()).size(), 2u);
        ASSERT_TRUE(second.commit()) << second.error();
    }
    ASSERT_TRUE(first.commit()) << first.error();
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"out.graph"});
    EXPECT_EQ(std::filesystem::file_size(target), 5u);
}

} // namespace
