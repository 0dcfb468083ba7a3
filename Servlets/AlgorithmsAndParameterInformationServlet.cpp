#include "Servlets/AlgorithmsAndParameterInformationServlet.h"

#include "Results/JSONEscape.h"

AlgorithmsAndParameterInformationServlet::AlgorithmsAndParameterInformationServlet(
    std::string handler)
    : AlgorithmsInformationServlet(std::move(handler)) {}

void AlgorithmsAndParameterInformationServlet::registerAlgorithm(
    const std::string& key, const std::string& name,
    const std::map<std::string, Parameter>& parameters) {
    algorithmNames[key] = name;
    algorithmParameters[key] = &parameters;
}

void AlgorithmsAndParameterInformationServlet::writeAlgorithm(std::ostream& out,
                                                              const std::string& key,
                                                              const std::string& name) const {
    out << "{\"Key\":\"" << JSON::escape(key) << "\", \"Name\":\"" << JSON::escape(name) << "\"";
    const auto table = algorithmParameters.find(key);
    if (table != algorithmParameters.end()) {
        out << ", \"Parameter\":[";
        const char* separator = "";
        for (const auto& [parameterKey, parameter] : *table->second) {
            out << separator;
            parameter.writeParameter(out);
            separator = ", ";
        }
        out << "]";
    }
    out << "}";
}
