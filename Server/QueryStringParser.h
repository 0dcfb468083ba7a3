#pragma once

#include "Server/Mongoose.h"
#include "Utilities/String.h"

#include <cstring>
#include <string>

namespace Orvane {

// Reads variables of one request's query string, converted to the type the
// caller wants. A variable that is missing, or whose raw value has 1024 or
// more characters, gives the default.
class QueryStringParser {
public:
    explicit QueryStringParser(const Mongoose::mg_request_info* requestInfo)
        : requestInfo(requestInfo) {}

    template <typename T> T getValue(const std::string& name, const T& defaultValue) {
        const char* query = requestInfo->query_string != nullptr ? requestInfo->query_string : "";
        if (Mongoose::mg_get_var(query, std::strlen(query), name.c_str(), buffer, sizeof(buffer)) ==
            -1)
            return defaultValue;
        return String::lexicalCast<T>(std::string(buffer));
    }

private:
    const Mongoose::mg_request_info* requestInfo;
    char buffer[1024];
};

} // namespace Orvane
