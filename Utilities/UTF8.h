#pragma once

#include <cstddef>
#include <string>

namespace UTF8 {

// Length of the well-formed UTF-8 sequence that starts at `position` (1 to
// 4), or 0 when the byte there starts none: a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF or a cut sequence.
size_t sequenceLength(const std::string& text, size_t position);

// The code point of the well-formed sequence of `length` bytes at `position`.
unsigned codePoint(const std::string& text, size_t position, size_t length);

} // namespace UTF8
