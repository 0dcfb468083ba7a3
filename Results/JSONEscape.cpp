#include "Results/JSONEscape.h"

#include "Utilities/UTF8.h"

namespace JSON {

std::string escape(const std::string& text) {
    static const char hexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Compare as unsigned so that UTF-8 bytes above 0x7F are never
        // mistaken for control bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // JSON text is UTF-8: a well-formed sequence is copied as it is,
            // any other byte becomes the replacement character.
            const size_t length = UTF8::sequenceLength(text, i);
            if (length == 0) {
                escaped += "\\ufffd";
            } else {
                escaped.append(text, i, length);
                i += length - 1;
            }
            continue;
        }
        switch (byte) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\b':
            escaped += "\\b";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (byte < 0x20) {
                escaped += "\\u00";
                escaped += hexDigits[byte >> 4];
                escaped += hexDigits[byte & 0x0F];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace JSON
