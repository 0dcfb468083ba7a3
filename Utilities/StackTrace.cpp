/*
 * Prints the calling thread's stack as text. printStackTrace collects the return addresses, has
 * them turned into symbol texts and passes these one by one to printStackFrame, which cuts each
 * apart and demangles its function name. One malloc'ed name buffer goes by reference through all
 * the frames, since demangling may move it; printStackTrace frees it after the last.
 */
#include "Utilities/StackTrace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <vector>

#include "Utilities/String.h"

void printStackFrame(std::ostream& out, char* frameText, char*& nameBuffer,
                     std::size_t& nameBufferSize) {
    char* name = nullptr;
    char* offset = nullptr;
    // Zero bytes written over the marks leave three strings in place: "app(_Z3foov+0x1a) [0x4011]"
    // becomes "app", "_Z3foov" and "0x1a".
    for (char* c = frameText; *c != '\0'; ++c) {
        if (*c == '(') {
            *c = '\0';
            name = c + 1;
        } else if (*c == '+') {
            *c = '\0';
            offset = c + 1;
        } else if (*c == ')' && offset != nullptr) {
            *c = '\0';
            break;
        }
    }
    if (name == nullptr || offset == nullptr || name >= offset) {
        out << "    ERROR! Could not parse: " << frameText << "\n";
        return;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nameBuffer, &nameBufferSize, &status);
    // A plain C name does not demangle: the buffer then stays as it was and the raw symbol is
    // printed. After a success the old pointer may be dangling, so the returned one replaces it.
    if (status == 0) {
        nameBuffer = demangled;
        name = demangled;
    }
    out << "   " << frameText << ": " << name << "  [" << offset << "]\n";
}

void printStackTrace(std::ostream& out, unsigned long maxFrames) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int secondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    out << "Stack trace at " << String::secToTime(secondsOfDay, INT_MAX, true) << ": \n";

    // Deeper stacks than this are cut rather than risking a huge allocation.
    constexpr unsigned long frameLimit = 65536;
    // The cap also keeps the size within backtrace's int argument.
    std::vector<void*> addresses(std::min(maxFrames, frameLimit));
    const int frameCount =
        addresses.empty() ? 0 : backtrace(addresses.data(), static_cast<int>(addresses.size()));
    char** frames = frameCount > 0 ? backtrace_symbols(addresses.data(), frameCount) : nullptr;
    if (frames == nullptr) {
        out << "    ERROR! No stack trace available!\n" << std::flush;
        return;
    }

    std::size_t nameBufferSize = 256;
    char* nameBuffer = static_cast<char*>(std::malloc(nameBufferSize));
    for (int i = 0; i < frameCount; ++i)
        printStackFrame(out, frames[i], nameBuffer, nameBufferSize);
    std::free(nameBuffer);
    // The array and its strings are one malloc'ed block, so the strings are not freed singly.
    std::free(frames);
    out << std::flush;
}
