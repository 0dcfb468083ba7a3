#pragma once

#include "Algorithms/Parameter.h"
#include "Servlets/AlgorithmsInformationServlet.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The catalogue with each algorithm's parameters: type, label, default and
// input hints, as the front-end builds its form from them.
class AlgorithmsAndParameterInformationServlet : public Orvane::AlgorithmsInformationServlet {
public:
    explicit AlgorithmsAndParameterInformationServlet(std::string handler);

    // Lists `name` under `key` with the parameters of `parameters`. The table
    // is borrowed: its owner keeps it alive, at this address, while the
    // server runs. A key registered again replaces the earlier entry.
    void registerAlgorithm(const std::string& key, const std::string& name,
                           const std::map<std::string, Parameter>& parameters);

    // Optional fields of an entry, listed only once set, for a page that can
    // use them: a note that the algorithm is known to be weak when a run is
    // sent `parameter` = `value` ("Notes":[{"When":{..},"Text":".."}]), and
    // the mark of an entry that the server lists for the demonstration only
    // ("Demonstration":true), which a page for the server's own
    // algorithms leaves out.
    void addNote(const std::string& key, const std::string& parameter, const std::string& value,
                 const std::string& text);
    void markDemonstration(const std::string& key);

protected:
    void writeAlgorithm(std::ostream& out, const std::string& key,
                        const std::string& name) const override;

    std::map<std::string, const std::map<std::string, Parameter>*> algorithmParameters;

    struct Note {
        std::string parameter;
        std::string value;
        std::string text;
    };
    std::map<std::string, std::vector<Note>> notes;
    std::set<std::string> demonstration;
};
