#include "Server/Response.h"

#include "Results/JSONEscape.h"

#include <string>
#include <utility>

namespace Orvane {

Response::Response(std::string contentType, std::string contents)
    : contentType(std::move(contentType)), contents(std::move(contents)) {}

// One write for head and body: each write is a system call.
void Response::Write(Mongoose::mg_connection* connection) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                         "\r\nContent-Length: " + std::to_string(contents.size()) + "\r\n\r\n";
    answer += contents;
    Mongoose::mg_write(connection, answer.data(), answer.size());
}

void Response::SetContents(const std::string& newContents) {
    contents = newContents;
}

const char* statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

void writeError(Mongoose::mg_connection* connection, int status, const std::string& message,
                bool json, const std::string& headers) {
    const std::string body = json ? "{\"Error\":\"" + JSON::escape(message) + "\"}" : message;
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                         "\r\nContent-Type: " + (json ? "application/json" : "text/plain") +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
                         "\r\n";
    answer += body;
    Mongoose::mg_write(connection, answer.data(), answer.size());
}

ResponseJSON::ResponseJSON(std::string contents)
    : Response("application/json", std::move(contents)) {}

} // namespace Orvane
