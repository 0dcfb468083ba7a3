/*
 * Echoes the decoded "input" value of the query string as a JSON response, with a console line
 * telling how the request went.
 */
#include "Servlets/JSONServlet.h"

#include "Server/Response.h"

#include <cstring>
#include <iostream>
#include <vector>

JSONServlet::JSONServlet(std::string handler) : Servlet(std::move(handler)) {
    // The table only describes the input; Process looks the value up by the literal "input", so
    // both names must stay equal.
    parameters["input"] = Parameter("string", "input", "JSON String", "", true, "", "", "", 0);
}

void JSONServlet::Process(Mongoose::mg_connection* connection,
                          const Mongoose::mg_request_info* info) {
    const char* query = info->query_string != nullptr ? info->query_string : "";
    const size_t length = std::strlen(query);
    // A raw value is part of the query string, so this buffer always fits.
    std::vector<char> buffer(length + 1);
    const int decoded = Mongoose::mg_get_var(query, length, "input", buffer.data(), buffer.size());
    // Negative means that no value was found, zero that it was empty; both get "{}", so the client
    // still receives a JSON object.
    if (decoded <= 0) {
        std::cout << "no result" << std::endl;
        Orvane::ResponseJSON("{}").Write(connection);
    } else {
        std::cout << "returned " << decoded << " chars." << std::endl;
        Orvane::ResponseJSON(std::string(buffer.data())).Write(connection);
    }
    std::cout << "The calculation has been completed."
              << "\n\n"
              << std::flush;
}
