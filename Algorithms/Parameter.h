#pragma once

#include <ostream>
#include <string>

// One adjustable input of an algorithm. Every value travels as text: the
// catalogue sends the default, queries send values back, and the algorithm
// converts them only when it reads them.
struct Parameter {
    Parameter(std::string type = "", std::string name = "", std::string display = "",
              std::string defaultValue = "", bool recalculateOnChange = false,
              std::string minValue = "", std::string maxValue = "", std::string step = "",
              int index = 0);

    // Writes the parameter's catalogue entry, one JSON object on one line.
    // `value` is per query and therefore left out.
    void writeParameter(std::ostream& out) const;

    // "int", "bool", "double", "time" or "string"; only "bool" changes how
    // the value is read.
    std::string type;
    // Key in the algorithm's table and name of the query-string variable.
    std::string name;
    std::string display;
    std::string defaultValue;
    std::string value;
    bool recalculateOnChange;
    // Input hints for the front-end, empty for none; never checked here.
    std::string minValue;
    std::string maxValue;
    std::string step;
    int index;
};
