#pragma once

#include "Server/Mongoose.h"

#include <string>

namespace Orvane {

// A refusal the front-end can show: `status` with its reason phrase and the
// body {"Error":"<message>"}, the message JSON-escaped.
class JSONErrorResponse {
public:
    JSONErrorResponse(int status, std::string message);

    // The answer's bytes, head and body.
    std::string Text() const;
    void Write(Mongoose::mg_connection* connection) const;

private:
    int status;
    std::string message;
};

// "Unprocessable Entity" for 422 and so on; "Error" for a status it does not know.
const char* reasonPhrase(int status);

} // namespace Orvane
