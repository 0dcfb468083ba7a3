#pragma once

#include "Server/Servlet.h"

#include <map>
#include <ostream>
#include <string>

namespace Orvane {

// The catalogue: which algorithms the server offers, by key (the request
// path of the servlet that runs it) and display name. Rendered afresh for
// every request; the query string does not matter.
class AlgorithmsInformationServlet : public Servlet {
public:
    explicit AlgorithmsInformationServlet(std::string handler);

    void Process(mg_connection* connection, const mg_request_info* info) override;

protected:
    // Writes the object of one catalogue entry.
    virtual void writeAlgorithm(std::ostream& out, const std::string& key,
                                const std::string& name) const;

    std::map<std::string, std::string> algorithmNames;
};

} // namespace Orvane
