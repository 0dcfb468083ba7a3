#pragma once

#include "Server/Mongoose.h"

#include <string>

namespace Orvane {

// A refusal the front-end can show: `status` with its reason phrase and the
// body {"Error":"<message>"}, the message JSON-escaped.
class JSONErrorResponse {
public:
    // `headers`: further header lines, each ending in "\r\n" (e.g. Retry-After).
    JSONErrorResponse(int status, std::string message, std::string headers = "");

    // The answer's bytes, head and body.
    std::string Text() const;
    void Write(Mongoose::mg_connection* connection) const;

private:
    int status;
    std::string message;
    std::string headers;
};

// "Unprocessable Entity" for 422 and so on; "Error" for a status it does not know.
const char* reasonPhrase(int status);

} // namespace Orvane
