#pragma once

// A servlet's whole answer to one query string, as the fuzz targets of the
// JSON servlets check it: framed with its content type and exact length,
// a body that parses as JSON.

#include "FuzzCheck.h"

#include "Server/Mongoose.h"
#include "Server/Servlet.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Fuzz {

struct ServletAnswer {
    std::string status; // the status line, e.g. "HTTP/1.1 200 OK"
    nlohmann::json document;
    std::string detail; // the query and the answer, for a report
};

// The query is cut at its first NUL byte, as a request's query string is.
inline ServletAnswer serve(Orvane::Servlet& servlet, const char* uri, std::string& query) {
    query = query.substr(0, query.find('\0'));
    Mongoose::MemoryConnection connection;
    Mongoose::mg_request_info info;
    info.uri = uri;
    info.query_string = query.c_str();
    servlet.Process(connection.get(), &info);

    const std::string& answer = connection.contents();
    ServletAnswer served;
    served.detail =
        "query \"" + show(query) + "\"\nanswer \"" + show(answer.substr(0, 2000)) + "\"";
    const std::size_t bodyStart = answer.find("\r\n\r\n");
    FUZZ_REQUIRE(bodyStart != std::string::npos, served.detail);
    const std::string body = answer.substr(bodyStart + 4);
    served.status = answer.substr(0, answer.find("\r\n"));
    const std::string head =
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    FUZZ_REQUIRE(answer.compare(served.status.size(), head.size(), head) == 0, served.detail);
    try {
        served.document = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        fail("answer parses as JSON", std::string(error.what()) + "\n" + served.detail, __FILE__,
             __LINE__);
    }
    return served;
}

} // namespace Fuzz
