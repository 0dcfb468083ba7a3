#include "Utilities/Assert.h"

#include <sstream>

void checkAsserts() {
    std::cout << "Running with active assertions!" << std::endl;
}

namespace Orvane::Detail {

void printAssertionMessage(const std::ostream& message, const char* file, int line) {
    const auto& text = static_cast<const std::ostringstream&>(message);
    std::cout << "\n\033[31mASSERTION FAILED: " << text.str() << "\033[0m\nFile: " << file
              << "\nLine: " << line << "\n"
              << std::flush;
}

} // namespace Orvane::Detail
