// The query-string variable lookup against a plain reference decoder: same
// result, same decoded bytes, for every buffer size around the 1024 rule,
// and never a byte written past the buffer (the buffer is exactly `size`
// bytes of heap, so AddressSanitizer sees any overrun). The same lookup
// through QueryStringParser, as the servlets call it.
#include "FuzzCheck.h"
#include "ReferenceQuery.h"

#include "Server/Mongoose.h"
#include "Server/QueryStringParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Reference::Lookup;
using Reference::lookup;

void checkLookup(const std::string& query, const std::string& name, size_t size) {
    const std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 0x7f, size);
    const int result =
        Mongoose::mg_get_var(query.data(), query.size(), name.c_str(), buffer.get(), size);
    const Lookup expected = lookup(query, name, size);
    const std::string detail = "query \"" + Fuzz::show(query) + "\" name \"" + Fuzz::show(name) +
                               "\" size " + std::to_string(size) + ": got " +
                               std::to_string(result) + ", expected " +
                               std::to_string(expected.result);
    FUZZ_REQUIRE(result == expected.result, detail);
    if (result < 0)
        return;
    FUZZ_REQUIRE(static_cast<size_t>(result) < size, detail);
    FUZZ_REQUIRE(buffer[result] == '\0', detail);
    FUZZ_REQUIRE(std::string(buffer.get(), static_cast<size_t>(result)) == expected.value,
                 detail + ", value \"" +
                     Fuzz::show(std::string(buffer.get(), static_cast<size_t>(result))) + "\"");
}

// As a servlet reads a parameter: the query string is a C string, the
// buffer 1024 bytes, a missing or over-long value gives the default.
void checkParser(const std::string& query, const std::string& name) {
    const std::string cQuery = query.substr(0, query.find('\0'));
    Mongoose::mg_request_info info;
    info.query_string = cQuery.c_str();
    Orvane::QueryStringParser parser(&info);

    const Lookup expected = lookup(cQuery, name, 1024);
    const std::string fallback = "\x01no value";
    const std::string text = parser.getValue<std::string>(name, fallback);
    const std::string detail = "query \"" + Fuzz::show(cQuery) + "\" name \"" + Fuzz::show(name) +
                               "\": got \"" + Fuzz::show(text) + "\"";
    if (expected.result < 0) {
        FUZZ_REQUIRE(text == fallback, detail);
        FUZZ_REQUIRE(parser.getValue<double>(name, 1000.0) == 1000.0, detail);
    } else {
        // The value reaches the caller as a C string.
        const std::string visible = expected.value.substr(0, expected.value.find('\0'));
        FUZZ_REQUIRE(text == visible, detail);
        const double number = parser.getValue<double>(name, 1000.0);
        const double strtodNumber = std::strtod(visible.c_str(), nullptr);
        FUZZ_REQUIRE(number == strtodNumber || (number != number && strtodNumber != strtodNumber),
                     detail);
    }
}

} // namespace

// Input: the variable name, a line feed, the query string. Names never hold
// "&" or "=" (the program's names are fixed words), so those are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    std::string name = split == std::string::npos ? "a" : input.substr(0, split);
    const std::string query = split == std::string::npos ? input : input.substr(split + 1);
    std::string cleanName;
    for (const char c : name.substr(0, name.find('\0')))
        if (c != '&' && c != '=')
            cleanName += c;
    name = cleanName.substr(0, 64);

    checkLookup(query, name, 1024);
    // Sizes near the value's own length, where the raw-length rule bites.
    checkLookup(query, name, 1 + query.size() % 64);
    checkLookup(query, name, 1 + query.size());
    checkParser(query, name);
    return 0;
}
