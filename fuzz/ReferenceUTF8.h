#pragma once

// Well-formed UTF-8 by RFC 3629, written from the table of valid byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <string>

namespace Reference {

// Length of the well-formed sequence at `at`, or 0.
inline size_t sequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto within = [&](size_t i, unsigned low, unsigned high) {
        return at + i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    if (at >= text.size())
        return 0;
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0)
        return within(1, 0xA0, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED)
        return within(1, 0x80, 0x9F) && within(2, 0x80, 0xBF) ? 3 : 0;
    if (lead >= 0xE1 && lead <= 0xEF)
        return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
    const bool tail = within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF);
    if (lead == 0xF0)
        return within(1, 0x90, 0xBF) && tail ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3)
        return within(1, 0x80, 0xBF) && tail ? 4 : 0;
    if (lead == 0xF4)
        return within(1, 0x80, 0x8F) && tail ? 4 : 0;
    return 0;
}

// Every byte outside a well-formed sequence replaced by U+FFFD.
inline std::string replacingIllFormed(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

} // namespace Reference
