#pragma once

#include "Server/Mongoose.h"

#include <string>

namespace Orvane {

// A complete answer with status 200: the content type, the exact byte length
// and the body, which may hold any bytes.
class Response {
public:
    Response(std::string contentType, std::string contents);
    virtual ~Response() = default;

    virtual void Write(Mongoose::mg_connection* connection);
    virtual void SetContents(const std::string& contents);

protected:
    std::string contentType;
    std::string contents;
};

class ResponseJSON : public Response {
public:
    explicit ResponseJSON(std::string contents);
    ~ResponseJSON() override = default;
};

} // namespace Orvane
