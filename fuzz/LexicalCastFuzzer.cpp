// Text conversions of query values, each against a reference written
// another way: to int by a hand-written saturating scanner, to double by
// std::from_chars on the numeric prefix that a scanner finds, to bool by
// the two accepted spellings. Back to text: an int prints as std::to_string
// does and reads back unchanged; a double prints as "%g" does. The
// formatters that print query values (durations, grouped integers) say the
// same number again. The console form of a text (String::printable) leaves
// no byte a terminal acts on, escapes exactly what a reference escapes, and
// the UTF-8 reader agrees with a reference validator at every position.
#include "FuzzCheck.h"
#include "ReferenceUTF8.h"

#include "Utilities/String.h"
#include "Utilities/UTF8.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowered(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(const std::string& text, size_t at, const char* word) {
    for (size_t i = 0; word[i] != '\0'; ++i)
        if (at + i >= text.size() || lowered(text[at + i]) != word[i])
            return false;
    return true;
}

// The position after leading white space and an optional sign; `negative`
// tells whether that sign was a minus.
size_t skipSpaceAndSign(const std::string& text, bool& negative) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

int referenceInt(const std::string& text) {
    bool negative;
    size_t i = skipSpaceAndSign(text, negative);
    long long magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 1LL << 40)
            magnitude = 1LL << 40; // far beyond int either way
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void checkDouble(const std::string& text) {
    const double value = String::lexicalCast<double>(text);
    const std::string detail = "text \"" + Fuzz::show(text) + "\" gave " + std::to_string(value);
    bool negative;
    size_t i = skipSpaceAndSign(text, negative);
    const bool decimal =
        i < text.size() &&
        (isDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])));
    if (startsWithIgnoringCase(text, i, "0x") || startsWithIgnoringCase(text, i, "inf") ||
        startsWithIgnoringCase(text, i, "nan")) {
        // Hexadecimal and the special values follow their own grammar; the
        // value only has to be a double, which it is.
        return;
    }
    if (!decimal) {
        FUZZ_REQUIRE(value == 0.0, detail);
        return;
    }
    double expected = 0.0;
    const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), expected,
                                        std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        FUZZ_REQUIRE(std::isinf(value) || std::fabs(value) <= DBL_MIN, detail);
        return;
    }
    FUZZ_REQUIRE(parsed.ec == std::errc(), detail);
    if (negative)
        expected = -expected;
    FUZZ_REQUIRE(value == expected, detail + ", expected " + std::to_string(expected));
}

// "1d 2h 3m 4s" and its shorter forms read back as seconds.
long long secondsOf(const std::string& text) {
    long long total = 0;
    long long number = 0;
    for (const char c : text) {
        if (isDigit(c)) {
            number = number * 10 + (c - '0');
        } else if (c == 'd' || c == 'h' || c == 'm' || c == 's') {
            total += number * (c == 'd' ? 86400 : c == 'h' ? 3600 : c == 'm' ? 60 : 1);
            number = 0;
        }
    }
    return total;
}

void checkFormatters(int number) {
    const std::string detail = "number " + std::to_string(number);
    const std::string grouped = String::prettyInt(number);
    if (number == INT_MAX) {
        FUZZ_REQUIRE(grouped == "infinity", detail);
    } else {
        std::string digits;
        for (const char c : grouped)
            if (c != ',')
                digits += c;
        FUZZ_REQUIRE(digits == std::to_string(number), detail + " grouped " + grouped);
        // Groups of three after the first.
        const size_t comma = grouped.find(',');
        for (size_t i = comma; i != std::string::npos && i < grouped.size(); i += 4)
            FUZZ_REQUIRE(grouped[i] == ',' && grouped.size() - i >= 4, detail + " " + grouped);
    }

    const std::string duration = String::secToString(number, INT_MAX);
    if (number == INT_MAX) {
        FUZZ_REQUIRE(duration == "infinity", detail);
    } else {
        const long long magnitude = number < 0 ? -static_cast<long long>(number) : number;
        FUZZ_REQUIRE(secondsOf(duration) == magnitude, detail + " duration " + duration);
        FUZZ_REQUIRE((number < 0) == (duration.compare(0, 2, "- ") == 0), detail + " " + duration);
    }
}

unsigned referenceCodePoint(const std::string& text, size_t at, size_t length) {
    if (length == 1)
        return static_cast<unsigned char>(text[at]);
    unsigned value = static_cast<unsigned char>(text[at]) & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
        value = value * 64 + (static_cast<unsigned char>(text[at + i]) - 0x80u);
    return value;
}

bool terminalControl(unsigned codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string referencePrintable(const std::string& text) {
    std::string shown;
    const auto escape = [&](char c) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(c));
        shown += escaped;
    };
    for (size_t i = 0; i < text.size();) {
        const size_t length = Reference::sequenceLength(text, i);
        if (length == 0) {
            escape(text[i++]);
            continue;
        }
        const bool control = terminalControl(referenceCodePoint(text, i, length));
        for (size_t k = 0; k < length; ++k) {
            if (control) {
                escape(text[i + k]);
            } else {
                shown += text[i + k];
            }
        }
        i += length;
    }
    return shown;
}

void checkConsoleForm(const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) {
        const size_t length = UTF8::sequenceLength(text, i);
        FUZZ_REQUIRE(length == Reference::sequenceLength(text, i),
                     "text \"" + Fuzz::show(text) + "\" at " + std::to_string(i));
        if (length > 0)
            FUZZ_REQUIRE(UTF8::codePoint(text, i, length) == referenceCodePoint(text, i, length),
                         "text \"" + Fuzz::show(text) + "\" at " + std::to_string(i));
    }
    const std::string shown = String::printable(text);
    const std::string detail =
        "text \"" + Fuzz::show(text) + "\" shown \"" + Fuzz::show(shown) + "\"";
    FUZZ_REQUIRE(shown == referencePrintable(text), detail);
    for (size_t i = 0; i < shown.size();) {
        const size_t length = Reference::sequenceLength(shown, i);
        FUZZ_REQUIRE(length > 0, detail);
        FUZZ_REQUIRE(!terminalControl(referenceCodePoint(shown, i, length)), detail);
        i += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Query values reach the conversions as C strings.
    const std::string text = input.substr(0, input.find('\0'));
    const std::string detail = "text \"" + Fuzz::show(text) + "\"";

    FUZZ_REQUIRE(String::lexicalCast<std::string>(text) == text, detail);
    FUZZ_REQUIRE(String::lexicalCast<int>(text) == referenceInt(text), detail);
    const bool expectedBool =
        text == "1" || (text.size() == 4 && startsWithIgnoringCase(text, 0, "true"));
    FUZZ_REQUIRE(String::lexicalCast<bool>(text) == expectedBool, detail);
    checkDouble(text);
    // The console form takes the whole input, zero bytes included.
    checkConsoleForm(input);

    if (size >= sizeof(int) + sizeof(double)) {
        int number;
        double real;
        std::memcpy(&number, data, sizeof(number));
        std::memcpy(&real, data + sizeof(number), sizeof(real));
        const std::string numberText = String::lexicalCast<std::string>(number);
        FUZZ_REQUIRE(numberText == std::to_string(number), numberText);
        FUZZ_REQUIRE(String::lexicalCast<int>(numberText) == number, numberText);
        char printed[64];
        std::snprintf(printed, sizeof(printed), "%g", real);
        FUZZ_REQUIRE(String::lexicalCast<std::string>(real) == printed,
                     String::lexicalCast<std::string>(real) + " vs " + printed);
        checkFormatters(number);
    }
    return 0;
}
