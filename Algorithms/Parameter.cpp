/*
 * Keeps one value in four forms at once: its text and its reading as a bool, an integer and a
 * floating-point number. Both setters fill all four together, so a read costs no conversion and
 * the forms agree. setValue takes any text, while setValueStrictly checks everything first and
 * changes the object only when the text passes. The constructor goes through setValue, so a
 * default is not held to the hints.
 */
#include "Algorithms/Parameter.h"

#include "Algorithms/StrictNumber.h"
#include "Results/JSONEscape.h"
#include "Utilities/String.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

Parameter::Parameter(std::string type, std::string name, std::string display,
                     std::string defaultValue, bool recalculateOnChange, std::string minValue,
                     std::string maxValue, std::string step, int index)
    : type(std::move(type)), name(std::move(name)), display(std::move(display)),
      defaultValue(std::move(defaultValue)), recalculateOnChange(recalculateOnChange),
      minValue(std::move(minValue)), maxValue(std::move(maxValue)), step(std::move(step)),
      index(index) {
    // `this->` is needed: the constructor's argument of the same name has already been moved from.
    setValue(this->defaultValue);
}

void Parameter::setValue(std::string value) {
    text = std::move(value);
    if (type == "bool") {
        boolean = text == "true";
        integer = boolean ? 1 : 0;
        real = boolean ? 1.0 : 0.0;
    } else {
        boolean = String::lexicalCast<bool>(text);
        integer = String::lexicalCast<int>(text);
        real = String::lexicalCast<double>(text);
    }
}

namespace {

bool isWholeNumberType(const std::string& type) {
    return type == "int" || type == "time";
}

// A numeric hint, or `fallback` when it is empty or no number.
double bound(const std::string& hint, double fallback) {
    // Hints are text, so one that does not parse counts as no limit rather than as 0.
    double value = 0.0;
    return StrictNumber::readDecimal(hint, value) == StrictNumber::Reading::Number ? value
                                                                                   : fallback;
}

} // namespace

std::string Parameter::form() const {
    if (type == "bool")
        return "true or false";
    if (isWholeNumberType(type)) {
        // Hints wider than int are cut back to it, so the text promises no more than
        // setValueStrictly accepts.
        const double low = bound(minValue, INT_MIN);
        const double high = bound(maxValue, INT_MAX);
        return "a whole number from " + StrictNumber::shortest(low < INT_MIN ? INT_MIN : low) +
               " to " + StrictNumber::shortest(high > INT_MAX ? INT_MAX : high);
    }
    if (!minValue.empty() && !maxValue.empty())
        return "a decimal number from " + minValue + " to " + maxValue;
    if (!minValue.empty())
        return "a decimal number of at least " + minValue;
    if (!maxValue.empty())
        return "a decimal number of at most " + maxValue;
    return "a decimal number";
}

std::string Parameter::setValueStrictly(const std::string& value) {
    if (type == "bool") {
        if (value != "true" && value != "false")
            return StrictNumber::refusal(name, value, StrictNumber::Reading::Malformed, form());
        setValue(value);
        return "";
    }
    StrictNumber::Reading reading = StrictNumber::Reading::Number;
    double number = 0.0;
    std::int64_t whole = 0;
    const bool wholeNumber = isWholeNumberType(type);
    if (wholeNumber) {
        reading = StrictNumber::readInteger(value, whole);
        number = static_cast<double>(whole);
    } else if (type == "double") {
        reading = StrictNumber::readDecimal(value, number);
    } else {
        // Types without a strict form, such as "string", take any text and never produce a
        // refusal.
        setValue(value);
        return "";
    }
    if (reading == StrictNumber::Reading::Number) {
        // Without a hint a "double" is bounded by the infinities, which refuse no finite number.
        const double low = bound(minValue, wholeNumber ? INT_MIN : -HUGE_VAL);
        const double high = bound(maxValue, wholeNumber ? INT_MAX : HUGE_VAL);
        // Tested on the integer itself and apart from the hints, so a MaxValue above INT_MAX
        // cannot let a larger number through.
        const bool inIntRange = !wholeNumber || (whole >= INT_MIN && whole <= INT_MAX);
        if (!inIntRange || number < low || number > high)
            reading = StrictNumber::Reading::OutOfRange;
    }
    if (reading != StrictNumber::Reading::Number)
        return StrictNumber::refusal(name, value, reading, form());
    // From here on nothing can fail. The members are written only now, so a refused value leaves
    // the old one whole.
    text = wholeNumber ? std::to_string(whole) : StrictNumber::shortest(number);
    // A double beyond the 64-bit range would not convert.
    integer = wholeNumber ? whole : static_cast<std::int64_t>(std::clamp(number, -9e18, 9e18));
    real = number;
    // Zero is the only number that reads as false.
    boolean = number != 0.0;
    return "";
}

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
