/*
 * Prints the assertion notice and the coloured failure report to standard output.
 */
#include "Utilities/Assert.h"

void checkAsserts() {
    std::cout << "Running with active assertions!" << std::endl;
}

namespace Orvane::Detail {

void printAssertionMessage(const std::string& message, const char* file, int line) {
    // Flushed at once: the assert that follows in ORVANE_ASSERT aborts, which can lose buffered
    // text.
    std::cout << "\n\033[31mASSERTION FAILED: " << message << "\033[0m\nFile: " << file
              << "\nLine: " << line << "\n"
              << std::flush;
}

} // namespace Orvane::Detail
