#include "Utilities/StackTrace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

#include "Utilities/String.h"

namespace StackTraceFixture {

// Out of line and with work after the call, so that the frame stays on the
// stack; not cloned, since an optimised build would otherwise name its
// frames traceFrom(...) [clone .constprop.0].
__attribute__((noinline, noclone)) std::string traceFrom(int depth, unsigned long maxFrames) {
    std::ostringstream out;
    if (depth > 0)
        return traceFrom(depth - 1, maxFrames) + "";
    printStackTrace(out, maxFrames);
    return out.str();
}

} // namespace StackTraceFixture

namespace {

std::vector<std::string> lines(const std::string& text) {
    return String::split(text, '\n');
}

std::string timeOfDayNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return String::secToTime(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, INT_MAX,
                             true);
}

// The shape of a frame line: three blanks, module, ": ", name, "  [0x...]".
bool isFrameLine(const std::string& line) {
    const std::size_t colon = line.find(": ");
    const std::size_t offset = line.rfind("  [0x");
    return line.rfind("   ", 0) == 0 && line.size() > 3 && line[3] != ' ' &&
           colon != std::string::npos && offset != std::string::npos && colon < offset &&
           line.back() == ']' &&
           line.find_first_not_of("0123456789abcdef", offset + 5) == line.size() - 1;
}

// Under AddressSanitizer the runtime's interceptor of the back-trace call is
// the innermost frame; the frames of the program follow it.
std::size_t firstProgramFrame(const std::vector<std::string>& trace) {
    std::size_t i = 1;
    while (i < trace.size() && trace[i].find("libasan") != std::string::npos)
        ++i;
    return i;
}

TEST(StackTraceTest, PrintsHeaderAndOneDemangledLinePerFrame) {
    const std::string before = timeOfDayNow();
    const std::vector<std::string> trace = lines(StackTraceFixture::traceFrom(2, 63));
    const std::string after = timeOfDayNow();

    ASSERT_GE(trace.size(), 5u);
    EXPECT_TRUE(trace[0] == "Stack trace at " + before + ": " ||
                trace[0] == "Stack trace at " + after + ": ")
        << trace[0];
    for (std::size_t i = 1; i < trace.size(); ++i)
        EXPECT_TRUE(isFrameLine(trace[i])) << trace[i];

    // Innermost first, names demangled, nothing skipped.
    const std::size_t first = firstProgramFrame(trace);
    ASSERT_LT(first + 3, trace.size());
    EXPECT_NE(trace[first].find(": printStackTrace(std::ostream&, unsigned long)  ["),
              std::string::npos)
        << trace[first];
    for (std::size_t i = first + 1; i <= first + 3; ++i) {
        EXPECT_NE(trace[i].find(": StackTraceFixture::traceFrom[abi:cxx11](int, unsigned long)  ["),
                  std::string::npos)
            << trace[i];
    }
}

TEST(StackTraceTest, FrameLimit) {
    // A limit of 1 leaves the innermost frame alone: printStackTrace itself,
    // or the sanitizer's interceptor, whose frame then comes on top.
    const std::vector<std::string> one = lines(StackTraceFixture::traceFrom(0, 1));
    ASSERT_EQ(one.size(), 2u);
    const unsigned long extraFrames = firstProgramFrame(one) - 1;
    const std::vector<std::string> limited =
        lines(StackTraceFixture::traceFrom(0, 1 + extraFrames));
    ASSERT_EQ(limited.size(), 2 + extraFrames);
    EXPECT_NE(limited.back().find(": printStackTrace("), std::string::npos) << limited.back();

    const std::vector<std::string> none = lines(StackTraceFixture::traceFrom(0, 0));
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[1], "    ERROR! No stack trace available!");
}

TEST(StackTraceTest, FrameTexts) {
    // A mangled name longer than the initial buffer makes the demangler
    // enlarge it; the enlarged buffer serves the following frames.
    const std::string longName(300, 'x');
    const std::string longMangled = "_Z" + std::to_string(longName.size()) + longName + "v";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"./prog(_Z3fooi+0x1a) [0x55d0]", "   ./prog: foo(int)  [0x1a]"},
        {"./prog(" + longMangled + "+0x2) [0x1]", "   ./prog: " + longName + "()  [0x2]"},
        {"./prog(_ZN1a1bERKSsd+0x3) [0x1]", "   ./prog: a::b(std::string const&, double)  [0x3]"},
        {"/lib/libc.so.6(main+0x10) [0x1]", "   /lib/libc.so.6: main  [0x10]"},
        {"/lib/libc.so.6(+0x2724a) [0x7f]", "   /lib/libc.so.6:   [0x2724a]"},
        {"./prog() [0x55d0]", "    ERROR! Could not parse: ./prog"},
        {"no parentheses at all", "    ERROR! Could not parse: no parentheses at all"},
        {"a+b(c) [0x1]", "    ERROR! Could not parse: a"},
    };
    std::size_t bufferSize = 256;
    char* buffer = static_cast<char*>(std::malloc(bufferSize));
    for (const auto& [text, expected] : cases) {
        std::vector<char> frame(text.begin(), text.end());
        frame.push_back('\0');
        std::ostringstream out;
        printStackFrame(out, frame.data(), buffer, bufferSize);
        EXPECT_EQ(out.str(), expected + "\n");
    }
    EXPECT_GT(bufferSize, 256u);
    std::free(buffer);
}

} // namespace
