#pragma once

#include "Server/Mongoose.h"

#include <string>
#include <utility>

namespace Orvane {

using Mongoose::mg_connection;
using Mongoose::mg_request_info;

// A request handler. The server runs the first registered servlet whose
// handler name equals the request path without its leading "/"; `Process`
// must write the whole HTTP answer to the connection. With process isolation
// it runs in a child process, so changes it makes to memory do not last.
class Servlet {
public:
    explicit Servlet(std::string handler) : handler(std::move(handler)) {}
    virtual ~Servlet() = default;

    Servlet(const Servlet&) = delete;
    Servlet& operator=(const Servlet&) = delete;

    virtual void Process(mg_connection* connection, const mg_request_info* info) = 0;
    virtual std::string Handler() const { return handler; }

protected:
    std::string handler;
};

} // namespace Orvane
