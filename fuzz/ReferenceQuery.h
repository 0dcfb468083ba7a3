#pragma once

// A plain reference for reading one query-string variable, written apart
// from the server's own lookup so that the two can be compared: items split
// at "&", each at its first "="; the first item whose name matches without
// regard to case wins; a raw value of `size` characters or more counts as
// missing; "+" is a blank and "%" with two hex digits a byte.

#include <cstdlib>
#include <string>

namespace Reference {

struct Lookup {
    int result = -1;
    std::string value;
};

inline char lowered(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i]))
            return false;
    return true;
}

inline bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline std::string urlDecode(const std::string& raw) {
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            decoded += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
            decoded += static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return decoded;
}

inline Lookup lookup(const std::string& query, const std::string& name, size_t size) {
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos && sameName(item.substr(0, equals), name)) {
            const std::string raw = item.substr(equals + 1);
            if (raw.size() >= size)
                return {};
            const std::string value = urlDecode(raw);
            return {static_cast<int>(value.size()), value};
        }
        start = end + 1;
    }
    return {};
}

// What a servlet sees of a variable: the decoded text up to its first zero
// byte, or `fallback` when it is missing or too long for 1024 bytes.
inline std::string parameter(const std::string& query, const std::string& name,
                             const std::string& fallback) {
    const Lookup found = lookup(query, name, 1024);
    if (found.result < 0)
        return fallback;
    return found.value.substr(0, found.value.find('\0'));
}

} // namespace Reference
