#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// One adjustable input of an algorithm. The catalogue sends its default as
// text and queries send values back as text; a value is converted once, when
// it is set, and the algorithm reads the converted value (getParameter).
class Parameter {
public:
    Parameter(std::string type = "", std::string name = "", std::string display = "",
              std::string defaultValue = "", bool recalculateOnChange = false,
              std::string minValue = "", std::string maxValue = "", std::string step = "",
              int index = 0);

    // Writes the parameter's catalogue entry, one JSON object on one line.
    // The value is per query and therefore left out.
    void writeParameter(std::ostream& out) const;

    // The value in force, as the answer reports it.
    const std::string& value() const { return text; }

    // Takes `value` with the lenient conversions of the demonstration
    // server: a number reads as its numeric prefix (none: 0; an integer
    // beyond the int range saturates), and a "bool" parameter is on only for
    // the exact text "true".
    void setValue(std::string value);

    // Takes `value` only in the exact form of the parameter's type and within
    // its MinValue/MaxValue hints: "bool" true or false; "int" and "time" a
    // whole number within the int range; "double" a finite decimal number
    // (no hexadecimal, no trailing characters); any text for other types.
    // The value in force is then written in its plain form ("007" becomes
    // "7"). Otherwise the value stays as it was and the answer is why, naming
    // the parameter and the form it takes; empty on success.
    std::string setValueStrictly(const std::string& value);

    // The value converted. For a "bool" parameter the number is 1 or 0.
    bool asBool() const { return boolean; }
    std::int64_t asInteger() const { return integer; }
    double asDouble() const { return real; }

    // "int", "bool", "double", "time" or "string".
    std::string type;
    // Key in the algorithm's table and name of the query-string variable.
    std::string name;
    std::string display;
    std::string defaultValue;
    bool recalculateOnChange;
    // Input hints for the front-end, empty for none; setValueStrictly keeps
    // to the numeric ones.
    std::string minValue;
    std::string maxValue;
    std::string step;
    int index;

private:
    // The accepted form, e.g. "a whole number from 0 to 2147483647".
    std::string form() const;

    std::string text;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
};
