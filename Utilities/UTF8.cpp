/*
 * Checks and decodes single UTF-8 sequences within a string. sequenceLength validates the bytes at
 * a position and returns their number, or 0 if they are malformed or past the end; codePoint then
 * decodes without checking again, so it must be given a length that sequenceLength returned and
 * that is not 0.
 */
#include "Utilities/UTF8.h"

namespace UTF8 {

namespace {

bool inRange(const std::string& text, size_t position, unsigned low, unsigned high) {
    // A sequence cut short by the end of the text fails here instead of being read beyond it.
    if (position >= text.size())
        return false;
    const auto byte = static_cast<unsigned char>(text[position]);
    return byte >= low && byte <= high;
}

} // namespace

size_t sequenceLength(const std::string& text, size_t position) {
    if (position >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80)
        return 1;
    // The ranges of the second byte exclude overlong forms, surrogates and
    // code points beyond U+10FFFF.
    unsigned secondLow = 0x80, secondHigh = 0xBF;
    size_t length;
    // C0 and C1 could only start overlong forms, so they fall through to 0, like stray
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (!inRange(text, position + 1, secondLow, secondHigh))
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!inRange(text, position + i, 0x80, 0xBF))
            return 0;
    }
    return length;
}

unsigned codePoint(const std::string& text, size_t position, size_t length) {
    static const unsigned leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The mask strips the length marker from the lead byte, and each later byte adds six bits: E2
    // 82 AC gives 0x2, 0x82, then 0x20AC.
    unsigned value = static_cast<unsigned char>(text[position]) & leadMask[length];
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[position + i]) & 0x3F);
    return value;
}

} // namespace UTF8
