#pragma once

// A broken property ends the run like a crash, so that libFuzzer keeps the
// input that shows it.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Fuzz {

// Bytes as C-style escapes, so that the report shows what was fed in.
inline std::string show(const std::string& bytes) {
    std::string shown;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

[[noreturn]] inline void fail(const char* property, const std::string& detail, const char* file,
                              int line) {
    std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n%s\nat %s:%d\n", property, detail.c_str(), file,
                 line);
    std::abort();
}

} // namespace Fuzz

#define FUZZ_REQUIRE(condition, detail)                                                            \
    do {                                                                                           \
        if (!(condition))                                                                          \
            Fuzz::fail(#condition, (detail), __FILE__, __LINE__);                                  \
    } while (false)
