/*
 * Parses and reshapes text without changing its input. The Detail functions are the parsers that
 * lexicalCast picks for bool, int and double, and they return a fallback value instead of
 * reporting an error. printable walks the text one UTF-8 sequence at a time and relies on the UTF8
 * functions to tell which bytes belong together.
 */
#include "Utilities/String.h"

#include "Utilities/UTF8.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace String {

namespace Detail {

bool textToBool(const std::string& text) {
    if (text == "1")
        return true;
    std::string lowered = text;
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned char.
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "true";
}

// Digits beyond the int range saturate at its ends rather than wrapping.
int textToInt(const std::string& text) {
    // strtol stops at the first character that does not fit: "12abc" gives 12, "abc" gives 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double textToDouble(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

} // namespace Detail

std::string trim(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1]))
        --end;
    if (end == 0)
        return "";
    std::ostringstream result;
    // Starting as if after white space drops the leading run. The trailing run is already cut off
    // by `end`, so a blank written here is followed by another character: " a \t b " gives "a b".
    bool previousWasWhite = true;
    for (std::size_t i = 0; i < end; ++i) {
        if (isWhiteSpace(text[i])) {
            if (!previousWasWhite)
                result << ' ';
            previousWasWhite = true;
        } else {
            result << text[i];
            previousWasWhite = false;
        }
    }
    return result.str();
}

std::string replaceAll(const std::string& text, char c, const std::string& replacement) {
    // The replacement goes to the result and is not scanned again, so it may itself contain `c`.
    std::ostringstream result;
    for (char character : text) {
        if (character == c) {
            result << replacement;
        } else {
            result << character;
        }
    }
    return result.str();
}

std::vector<std::string>& split(const std::string& text, char delimiter,
                                std::vector<std::string>& out) {
    std::istringstream stream(text);
    std::string field;
    // Empty fields between delimiters are kept, "a,,b" giving "a", "" and "b"; an empty text adds
    // no field.
    while (std::getline(stream, field, delimiter))
        out.push_back(field);
    return out;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> out;
    split(text, delimiter, out);
    return out;
}

std::string printable(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    const auto escapeByte = [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        result += "\\x";
        result += digits[byte >> 4];
        result += digits[byte & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = UTF8::sequenceLength(text, i);
        // Only the one byte is escaped, and the scan resumes at the next, so well-formed text
        // right after a stray byte is still recognised.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            escapeByte(text[i]);
            ++i;
            continue;
        }
        const unsigned point = UTF8::codePoint(text, i, length);
        for (size_t k = 0; k < length; ++k) {
            // C1 controls are well-formed two-byte sequences, so they are caught by code point:
            // U+0085 comes out as \xc2\x85.
            if (point >= 0x80 && point <= 0x9F)
                escapeByte(text[i + k]);
            else
                result += text[i + k];
        }
        i += length;
    }
    return result;
}

} // namespace String
