#include "Results/JSONEscape.h"

namespace JSON {

std::string escape(const std::string& text) {
    static const char hexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Compare as unsigned so that UTF-8 bytes above 0x7F are never
        // mistaken for control bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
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
