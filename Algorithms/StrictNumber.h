#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading numbers from outside input exactly: the whole text is the number
// or it is refused, and a refusal can say which of the two ways it failed.
namespace StrictNumber {

enum class Reading { Number, Malformed, OutOfRange, TooLong };

// Longer texts are refused: no number needs them, and padding would only
// cost the reader.
constexpr std::size_t maxLength = 32;

// An optional '-', digits, then optionally '.' and digits and an exponent
// ("e" or "E", a sign, digits); no '+' in front, no blanks, no hexadecimal,
// no "inf" or "nan". A value beyond the double range is out of range.
Reading readDecimal(const std::string& text, double& value);

// An optional '-' and digits, within the 64-bit range.
Reading readInteger(const std::string& text, std::int64_t& value);

// The shortest decimal text that reads back as `value` exactly.
std::string shortest(double value);

// Why `text`, the value of the query variable `name`, was refused, with the
// accepted `form` (e.g. "a whole number from 0 to 9"): one sentence.
std::string refusal(const std::string& name, const std::string& text, Reading reading,
                    const std::string& form);

// `text` as a message quotes it: in double quotes, and cut to its first
// characters with the count when it is long, so that a message stays short.
std::string quoted(const std::string& text);

} // namespace StrictNumber
