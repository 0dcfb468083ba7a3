/*
 * Adds to each catalogue entry what a form needs beyond key and name. Setup calls fill containers
 * keyed by the algorithm's key, and the inherited Process then calls writeAlgorithm once per entry
 * of algorithmNames. A note or mark therefore shows only if its key is also registered, in
 * whichever order the calls come.
 */
#include "Servlets/AlgorithmsAndParameterInformationServlet.h"

#include "Results/JSONEscape.h"

AlgorithmsAndParameterInformationServlet::AlgorithmsAndParameterInformationServlet(
    std::string handler)
    : AlgorithmsInformationServlet(std::move(handler)) {}

void AlgorithmsAndParameterInformationServlet::registerAlgorithm(
    const std::string& key, const std::string& name,
    const std::map<std::string, Parameter>& parameters) {
    algorithmNames[key] = name;
    // Only the address is kept, so a temporary map passed here would leave a dangling pointer. The
    // table is read at request time, not copied now.
    algorithmParameters[key] = &parameters;
}

void AlgorithmsAndParameterInformationServlet::addNote(const std::string& key,
                                                       const std::string& parameter,
                                                       const std::string& value,
                                                       const std::string& text) {
    // The first note for a key creates its list. Later ones append, and registering the key again
    // does not clear them.
    notes[key].push_back({parameter, value, text});
}

void AlgorithmsAndParameterInformationServlet::markDemonstration(const std::string& key) {
    demonstration.insert(key);
}

void AlgorithmsAndParameterInformationServlet::writeAlgorithm(std::ostream& out,
                                                              const std::string& key,
                                                              const std::string& name) const {
    out << "{\"Key\":\"" << JSON::escape(key) << "\", \"Name\":\"" << JSON::escape(name) << "\"";
    // Looked up with find because operator[] would insert and is not available in a const method.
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
    const auto noted = notes.find(key);
    if (noted != notes.end()) {
        out << ", \"Notes\":[";
        const char* separator = "";
        for (const Note& note : noted->second) {
            // A note with parameter "a", value "1" and text "slow" comes out as {"When":{"a":"1"},
            // "Text":"slow"}.
            out << separator << "{\"When\":{\"" << JSON::escape(note.parameter) << "\":\""
                << JSON::escape(note.value) << "\"}, \"Text\":\"" << JSON::escape(note.text)
                << "\"}";
            separator = ", ";
        }
        out << "]";
    }
    if (demonstration.count(key) != 0)
        out << ", \"Demonstration\":true";
    out << "}";
}
