/*
 * Turns a status and message into one complete HTTP answer with a JSON body, and sends it in a
 * single write.
 */
#include "Server/JSONErrorResponse.h"

#include "Results/JSONEscape.h"

#include <utility>

namespace Orvane {

JSONErrorResponse::JSONErrorResponse(int status, std::string message, std::string headers)
    : status(status), message(std::move(message)), headers(std::move(headers)) {}

std::string JSONErrorResponse::Text() const {
    const std::string body = "{\"Error\":\"" + JSON::escape(message) + "\"}";
    // The length counts bytes after escaping: message `No` gives a body of 14. `headers` must end
    // in "\r\n" unless empty, since the "\r\n" after it makes the blank line that ends the head.
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + headers + "\r\n" + body;
}

void JSONErrorResponse::Write(Mongoose::mg_connection* connection) const {
    const std::string text = Text();
    // Head and body go out together because whole-marking looks for Content-Length only in the
    // first write.
    Mongoose::mg_write(connection, text.data(), text.size());
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // The number is still sent: 418 gives "HTTP/1.1 418 Error".
    default:
        return "Error";
    }
}

} // namespace Orvane
