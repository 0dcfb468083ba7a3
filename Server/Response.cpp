#include "Server/Response.h"

#include <utility>

namespace Orvane {

Response::Response(std::string contentType, std::string contents)
    : contentType(std::move(contentType)), contents(std::move(contents)) {}

void Response::Write(Mongoose::mg_connection* connection) {
    Mongoose::mg_printf(connection, "HTTP/1.1 200 OK\r\n");
    Mongoose::mg_printf(connection, "Content-Type: %s\r\n", contentType.c_str());
    Mongoose::mg_printf(connection, "Content-Length: %zu\r\n\r\n", contents.size());
    Mongoose::mg_write(connection, contents.data(), contents.size());
}

void Response::SetContents(const std::string& newContents) {
    contents = newContents;
}

ResponseJSON::ResponseJSON(std::string contents)
    : Response("application/json", std::move(contents)) {}

} // namespace Orvane
