/*
 * Builds a complete HTTP answer in memory and hands it to the connection in one piece.
 */
#include "Server/Response.h"

#include <string>
#include <utility>

namespace Orvane {

Response::Response(std::string contentType, std::string contents)
    : contentType(std::move(contentType)), contents(std::move(contents)) {}

// One write for head and body: each write is a system call.
void Response::Write(Mongoose::mg_connection* connection) {
    // The length is taken from the body at the time of writing, so it also fits contents replaced
    // through SetContents.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                         "\r\nContent-Length: " + std::to_string(contents.size()) + "\r\n\r\n";
    answer += contents;
    Mongoose::mg_write(connection, answer.data(), answer.size());
}

void Response::SetContents(const std::string& newContents) {
    contents = newContents;
}

ResponseJSON::ResponseJSON(std::string contents)
    : Response("application/json", std::move(contents)) {}

} // namespace Orvane
