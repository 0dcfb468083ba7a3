#pragma once

#include "Algorithms/Parameter.h"
#include "Server/Servlet.h"

#include <map>
#include <string>

// Answers with the JSON text that the request carries in "input", or with
// "{}" when there is none. Its one-entry parameter table lets the catalogue
// present it like an algorithm with a single text input.
class JSONServlet : public Orvane::Servlet {
public:
    explicit JSONServlet(std::string handler);

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override;

    std::map<std::string, Parameter> parameters;
};
