#pragma once

#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace String {

// The spelling that parameter values use; std::to_string has none for bool.
inline std::string toString(bool value) {
    return value ? "true" : "false";
}
// Any other type would silently convert to bool.
template <typename T> std::string toString(T) = delete;

namespace Detail {

bool textToBool(const std::string& text);
int textToInt(const std::string& text);
double textToDouble(const std::string& text);

// Magnitude in the unsigned type, so that the most negative value has one too.
template <typename T> std::make_unsigned_t<T> magnitude(T value) {
    using Unsigned = std::make_unsigned_t<T>;
    return value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
}

template <typename T> void writeTwoDigits(std::ostream& out, T value) {
    if (value <= 9)
        out << "0";
    out << value;
}

} // namespace Detail

// Text to bool, int and double never fail: what does not parse reads as its
// numeric prefix, zero or false. Everything else goes through a stream.
template <typename Target, typename Source> Target lexicalCast(const Source& value) {
    if constexpr (std::is_convertible_v<const Source&, std::string>) {
        if constexpr (std::is_same_v<Target, bool>) {
            return Detail::textToBool(value);
        } else if constexpr (std::is_same_v<Target, int>) {
            return Detail::textToInt(value);
        } else if constexpr (std::is_same_v<Target, double>) {
            return Detail::textToDouble(value);
        } else if constexpr (std::is_same_v<Target, std::string>) {
            return std::string(value);
        }
    }
    std::stringstream stream;
    stream << value;
    Target result{};
    stream >> result;
    return result;
}

// Tab, line feed and blank only; a carriage return is an ordinary character.
inline bool isWhiteSpace(char c) {
    return c == '\t' || c == '\n' || c == ' ';
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text as it may be shown on a terminal: control bytes (C0, DEL and the
// C1 range, raw or UTF-8 encoded) and bytes that are not well-formed UTF-8
// become \xHH, so outside input cannot drive the operator's terminal.
// Ordinary text, non-ASCII included, is unchanged.
std::string printable(const std::string& text);

// Drops leading and trailing white space and collapses inner runs to one blank.
std::string trim(const std::string& text);

std::string replaceAll(const std::string& text, char c, const std::string& replacement);

// Appends the fields between delimiters to out (not cleared); a delimiter at
// the very end gives no trailing empty field.
std::vector<std::string>& split(const std::string& text, char delimiter,
                                std::vector<std::string>& out);
std::vector<std::string> split(const std::string& text, char delimiter);

// Clock style: "1d 1:01:01", "0:01", "- 0:01:30"; the seconds are shown when
// not zero or when forced.
template <typename T>
std::string secToTime(T seconds, T infinity = std::numeric_limits<int>::max(),
                      bool forceSeconds = false) {
    if (seconds >= infinity)
        return "infinity";
    const auto a = Detail::magnitude(seconds);
    if (a == 0)
        return "0:00";
    const auto days = a / 86400;
    const auto hours = (a / 3600) % 24;
    const auto minutes = (a / 60) % 60;
    const auto secs = a % 60;
    std::ostringstream text;
    if (seconds < 0)
        text << "- ";
    if (days != 0)
        text << days << "d ";
    text << hours << ":";
    Detail::writeTwoDigits(text, minutes);
    if (secs != 0 || forceSeconds) {
        text << ":";
        Detail::writeTwoDigits(text, secs);
    }
    return text.str();
}

// Unit style: "1h 0m 0s"; once a unit is written all smaller ones follow.
template <typename T>
std::string secToString(T seconds, T infinity = std::numeric_limits<int>::max()) {
    if (seconds >= infinity)
        return "infinity";
    const auto a = Detail::magnitude(seconds);
    if (a == 0)
        return "0s";
    std::string text = std::to_string(a % 60) + "s";
    const auto m = a / 60;
    if (m > 0) {
        text = std::to_string(m % 60) + "m " + text;
        const auto h = m / 60;
        if (h != 0) {
            text = std::to_string(h % 24) + "h " + text;
            const auto d = h / 24;
            if (d != 0)
                text = std::to_string(d) + "d " + text;
        }
    }
    if (seconds < 0)
        text = "- " + text;
    return text;
}

// Digit groups of three separated by commas; the largest int reads "infinity".
template <typename T> std::string prettyInt(T value) {
    if (value == static_cast<T>(std::numeric_limits<int>::max()))
        return "infinity";
    auto rest = Detail::magnitude(value);
    std::vector<unsigned> groups;
    while (rest >= 1000) {
        groups.push_back(static_cast<unsigned>(rest % 1000));
        rest /= 1000;
    }
    std::ostringstream text;
    if (value < 0)
        text << "-";
    text << rest;
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        text << ",";
        if (*group <= 9) {
            text << "00";
        } else if (*group <= 99) {
            text << "0";
        }
        text << *group;
    }
    return text.str();
}

} // namespace String
