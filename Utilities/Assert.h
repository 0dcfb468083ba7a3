#pragma once

// Assertions are part of the delivered program: they stay active whatever
// the build type says, so this header is included instead of <cassert>.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>
#include <iostream>
#include <sstream>
#include <string>

// Prints "Running with active assertions!" as the first line of output.
void checkAsserts();

namespace Orvane::Detail {
// Writes the red report of a failed coloured assertion to standard output.
void printAssertionMessage(const std::string& message, const char* file, int line);
} // namespace Orvane::Detail

// The coloured assertion: when `condition` is false, the message (assembled
// with stream output, so it may contain values) is printed in red with the
// file and line on standard output, then the standard assertion fails with
// the whole expression as its text.
#define ORVANE_ASSERT(condition, message)                                                          \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::ostringstream orvaneAssertStream_;                                                \
            orvaneAssertStream_ << message;                                                        \
            ::Orvane::Detail::printAssertionMessage(orvaneAssertStream_.str(), __FILE__,           \
                                                    __LINE__);                                     \
            assert((condition) && #message);                                                       \
        }                                                                                          \
    } while (false)
