// The parts of the library contract that are pure text handling, kept apart
// from the CivetWeb binding so that they can be tested and fuzzed alone.
#include "Server/Mongoose.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>

namespace Mongoose {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The value of one hex digit in either case, or -1 for another character. mg_get_var relies on the
// -1 to leave a broken escape as it stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Both texts must hold at least `length` characters, since no terminator is looked for. The casts
// matter because tolower is undefined for negative char values.
bool namesEqual(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Copies the decoded value of the first item called `name`, ignoring case, and returns its length.
// An empty value gives 0; a missing or overlong one gives -1 with an empty buffer.
int mg_get_var(const char* data, size_t length, const char* name, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return -1;
    buffer[0] = '\0';
    if (data == nullptr || name == nullptr)
        return -1;
    const size_t nameLength = std::strlen(name);
    const char* const end = data + length;
    for (const char* item = data; item < end;) {
        const char* itemEnd = static_cast<const char*>(std::memchr(item, '&', end - item));
        if (itemEnd == nullptr)
            itemEnd = end;
        // The length test comes first, so item[nameLength] stays inside this item.
        if (static_cast<size_t>(itemEnd - item) > nameLength && item[nameLength] == '=' &&
            namesEqual(item, name, nameLength)) {
            const char* value = item + nameLength + 1;
            const size_t rawLength = itemEnd - value;
            // The raw length decides, so that a value counts as too long
            // whatever its escapes decode to.
            if (rawLength >= size)
                return -1;
            size_t out = 0;
            for (const char* p = value; p < itemEnd; ++p) {
                if (*p == '+') {
                    // Decoding never lengthens the text, so the raw length check above also covers
                    // these writes: "a%20b" is 5 raw characters and 3 decoded.
                    buffer[out++] = ' ';
                } else if (*p == '%' && itemEnd - p > 2 && hexValue(p[1]) >= 0 &&
                           hexValue(p[2]) >= 0) {
                    buffer[out++] = static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
                    p += 2;
                } else {
                    buffer[out++] = *p;
                }
            }
            buffer[out] = '\0';
            return static_cast<int>(out);
        }
        item = itemEnd + 1;
    }
    return -1;
}

// Keeps the first separator of a run and drops the separators and ".." pairs right after it.
// Parents are not resolved: "/a/../b" becomes "/a/b", while "a..b" stays.
std::string normalizePath(const std::string& decodedPath) {
    std::string result;
    result.reserve(decodedPath.size());
    size_t i = 0;
    while (i < decodedPath.size()) {
        const char c = decodedPath[i++];
        result += c;
        if (!isSeparator(c))
            continue;
        while (i < decodedPath.size()) {
            if (isSeparator(decodedPath[i])) {
                ++i;
            } else if (decodedPath.compare(i, 2, "..") == 0) {
                i += 2;
            } else {
                break;
            }
        }
    }
    return result;
}

long ipv4ToNumber(const char* address) {
    in_addr parsed{};
    if (address == nullptr || inet_pton(AF_INET, address, &parsed) != 1)
        return 0;
    return static_cast<long>(ntohl(parsed.s_addr));
}

} // namespace Mongoose
