#pragma once

#include <string>

namespace JSON {

// Returns `text` ready to stand between the double quotes of a JSON string:
// the double quote and the backslash get a backslash, control bytes (below
// 0x20) get their short form (\b \f \n \r \t) or \u00XX, and a byte that is
// not part of well-formed UTF-8 becomes \ufffd, since JSON text is UTF-8.
// Every other byte, well-formed non-ASCII included, is copied unchanged, so
// ordinary texts come out byte for byte as they went in.
std::string escape(const std::string& text);

} // namespace JSON
