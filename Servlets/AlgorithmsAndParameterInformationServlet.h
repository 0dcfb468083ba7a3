#pragma once

#include "Algorithms/Parameter.h"
#include "Servlets/AlgorithmsInformationServlet.h"

#include <map>
#include <string>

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

protected:
    void writeAlgorithm(std::ostream& out, const std::string& key,
                        const std::string& name) const override;

    std::map<std::string, const std::map<std::string, Parameter>*> algorithmParameters;
};
