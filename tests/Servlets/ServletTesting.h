#pragma once

#include "Server/Mongoose.h"
#include "Server/Servlet.h"

#include <gtest/gtest.h>

#include <string>

namespace Testing {

struct Answer {
    std::string response; // every byte the servlet wrote
    std::string console;  // what it printed meanwhile
};

// Runs `servlet` for a request with `query` (null: no query string at all)
// on a connection that keeps what is written.
inline Answer runServlet(Orvane::Servlet& servlet, const char* query) {
    Mongoose::mg_request_info info;
    info.uri = "/";
    info.query_string = query;
    Mongoose::MemoryConnection connection;
    ::testing::internal::CaptureStdout();
    servlet.Process(connection.get(), &info);
    const std::string console = ::testing::internal::GetCapturedStdout();
    return {connection.contents(), console};
}

inline std::string jsonAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace Testing
