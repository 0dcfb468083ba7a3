/*
 * Renders the map of registered algorithms as one JSON document. Process writes the frame and the
 * count, and leaves each entry to the virtual writeAlgorithm, so a derived catalogue can add
 * fields without touching the frame. Entries come in key order, because the map is sorted.
 */
#include "Servlets/AlgorithmsInformationServlet.h"

#include "Results/JSONEscape.h"
#include "Server/Response.h"

#include <iostream>
#include <sstream>

namespace Orvane {

AlgorithmsInformationServlet::AlgorithmsInformationServlet(std::string handler)
    : Servlet(std::move(handler)) {}

void AlgorithmsInformationServlet::Process(mg_connection* connection, const mg_request_info*) {
    std::cout << "Dumping information about algorithms... " << std::flush;
    std::ostringstream document;
    document << "{\n"
             << "\"NumberOfAlgorithms\":" << algorithmNames.size() << ",\n"
             << "\"Algorithms\": [\n";
    // Empty before the first entry, so the array has no leading or trailing comma; an empty map
    // gives [].
    const char* separator = "";
    for (const auto& [key, name] : algorithmNames) {
        document << separator;
        writeAlgorithm(document, key, name);
        separator = ", ";
    }
    document << "]}\n";
    const std::string text = document.str();
    std::cout << "done (" << text.size() << " bytes)" << std::endl;
    ResponseJSON(text).Write(connection);
}

// An override replaces the whole object, so it has to write both braces itself.
void AlgorithmsInformationServlet::writeAlgorithm(std::ostream& out, const std::string& key,
                                                  const std::string& name) const {
    out << "{\"Key\":\"" << JSON::escape(key) << "\", \"Name\":\"" << JSON::escape(name) << "\"}";
}

} // namespace Orvane
