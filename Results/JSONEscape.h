#pragma once

#include <string>

namespace JSON {

// Returns `text` ready to stand between the double quotes of a JSON string:
// the double quote and the backslash get a backslash, control bytes (below
// 0x20) get their short form (\b \f \n \r \t) or \u00XX. Every other byte,
// non-ASCII ones included, is copied unchanged, so ordinary texts come out
// byte for byte as they went in.
std::string escape(const std::string& text);

} // namespace JSON
