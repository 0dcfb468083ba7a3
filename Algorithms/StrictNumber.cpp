/*
 * Reads numbers from text by a strict grammar and words the refusals. Both readers check the form
 * first, then the length, and only then convert, so a text that is both malformed and too long
 * counts as malformed. The output value is written only when the reading is Number; on any refusal
 * the caller's variable keeps what it had.
 */
#include "Algorithms/StrictNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace StrictNumber {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal grammar by hand: std::from_chars also takes "inf", "nan" and
// forms such as "1." that a query should not need.
bool isDecimal(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    // At least one digit must follow the optional sign, which refuses "", "-" and ".5".
    const std::size_t integerStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    if (i == integerStart)
        return false;
    if (i < n && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == fractionStart)
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t exponentStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    // Anything left over, such as a blank or a second '.', makes the text malformed.
    return i == n;
}

} // namespace

Reading readDecimal(const std::string& text, double& value) {
    if (!isDecimal(text))
        return Reading::Malformed;
    if (text.size() > maxLength)
        return Reading::TooLong;
    double read = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // The grammar allows any exponent, so "1e999" gets this far and is refused here.
    if (error == std::errc::result_out_of_range || !std::isfinite(read))
        return Reading::OutOfRange;
    if (error != std::errc() || end != text.data() + text.size())
        return Reading::Malformed;
    value = read;
    return Reading::Number;
}

Reading readInteger(const std::string& text, std::int64_t& value) {
    // The sign is skipped so that a lone "-" is refused just as an empty text is. Leading zeros
    // pass: "007" reads as 7.
    const std::size_t digitsStart = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digitsStart)
        return Reading::Malformed;
    for (std::size_t i = digitsStart; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return Reading::Malformed;
    }
    if (text.size() > maxLength)
        return Reading::TooLong;
    std::int64_t read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // All digits but beyond 64 bits, for example 9223372036854775808, one above the largest value.
    if (error == std::errc::result_out_of_range)
        return Reading::OutOfRange;
    if (error != std::errc() || end != text.data() + text.size())
        return Reading::Malformed;
    value = read;
    return Reading::Number;
}

std::string shortest(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 suffice. No terminating
    // zero is written, hence the end pointer below.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string refusal(const std::string& name, const std::string& text, Reading reading,
                    const std::string& form) {
    const std::string start = name + ": " + quoted(text);
    switch (reading) {
    case Reading::OutOfRange:
        return start + " is out of range; it takes " + form + ".";
    case Reading::TooLong:
        return start + " is too long; it takes " + form + " in at most " +
               std::to_string(maxLength) + " characters.";
    // Malformed ends up here; Number is no refusal and should not be passed.
    default:
        return start + " is not " + form + ".";
    }
}

std::string quoted(const std::string& text) {
    const std::size_t shown = 40;
    if (text.size() <= shown)
        return '"' + text + '"';
    // A text of 50 characters shows its first 40, then the dots, the closing quote and "(50
    // characters)".
    return '"' + text.substr(0, shown) + "...\" (" + std::to_string(text.size()) + " characters)";
}

} // namespace StrictNumber
