#include "Algorithms/Parameter.h"

#include "Results/JSONEscape.h"

#include <utility>

Parameter::Parameter(std::string type, std::string name, std::string display,
                     std::string defaultValue, bool recalculateOnChange, std::string minValue,
                     std::string maxValue, std::string step, int index)
    : type(std::move(type)), name(std::move(name)), display(std::move(display)),
      defaultValue(std::move(defaultValue)), value(this->defaultValue),
      recalculateOnChange(recalculateOnChange), minValue(std::move(minValue)),
      maxValue(std::move(maxValue)), step(std::move(step)), index(index) {}

namespace {

// Writes a member after the first; every value is a JSON string, the index
// included.
void writeMember(std::ostream& out, const char* key, const std::string& text) {
    out << ", \"" << key << "\":\"" << JSON::escape(text) << '"';
}

} // namespace

void Parameter::writeParameter(std::ostream& out) const {
    out << "{\"Type\":\"" << JSON::escape(type) << '"';
    writeMember(out, "Name", name);
    writeMember(out, "Display", display);
    writeMember(out, "DefaultValue", defaultValue);
    writeMember(out, "Index", std::to_string(index));
    // Absent hints and a false flag are left out rather than written empty.
    if (!minValue.empty()) {
        writeMember(out, "MinValue", minValue);
    }
    if (!maxValue.empty()) {
        writeMember(out, "MaxValue", maxValue);
    }
    if (!step.empty()) {
        writeMember(out, "Step", step);
    }
    if (recalculateOnChange) {
        out << ", \"RecalculateOnChange\":\"true\"";
    }
    out << '}';
}
