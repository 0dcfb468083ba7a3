#pragma once

#include "ExpectedAnswers.h"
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

} // namespace Testing
