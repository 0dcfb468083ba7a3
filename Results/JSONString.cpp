/*
 * Builds JSON text piece by piece in one stream, with a single flag deciding the commas. Keys and
 * opening brackets first pass through separate(), which writes a comma if one is due; a finished
 * value or a closing bracket makes the next one due. Callers must pair each start with its
 * matching end, as nothing here checks the nesting.
 */
#include "Results/JSONString.h"

#include "Results/JSONEscape.h"

#include <locale>
#include <ostream>

JSONString::JSONString() : depth(0), firstEntry(true) {
    // The front-end parses numbers with a decimal point and no digit
    // grouping, so the process locale must not reach this stream.
    stream.imbue(std::locale::classic());
    stream.precision(10);
}

void JSONString::startNewObject() {
    open('{');
}

void JSONString::startNewArray() {
    open('[');
}

void JSONString::endObject() {
    close('}');
}

void JSONString::endArray() {
    close(']');
}

void JSONString::addQualifier(const std::string& name) {
    separate();
    stream << '"' << JSON::escape(name) << "\":";
}

void JSONString::addQualifierWithValue(const std::string& name, const std::string& value) {
    addQualifier(name);
    stream << '"' << JSON::escape(value) << '"';
    firstEntry = false;
}

void JSONString::addQualifierWithValue(const std::string& name, double value) {
    addQualifier(name);
    stream << value;
    firstEntry = false;
}

std::string JSONString::getString() {
    stream.flush();
    return stream.str();
}

// Leaves the flag true either way, so a bracket opened right after a key gets no comma.
void JSONString::separate() {
    if (!firstEntry) {
        stream << ',';
        newLine();
        firstEntry = true;
    }
}

void JSONString::open(char bracket) {
    separate();
    ++depth;
    stream << bracket;
    newLine();
}

// The depth drops before the line break, so the bracket lines up with the line that opened it.
void JSONString::close(char bracket) {
    --depth;
    newLine();
    stream << bracket;
    firstEntry = false;
}

void JSONString::newLine() {
    stream << std::endl;
    for (int level = 0; level < depth; ++level) {
        stream << "    ";
    }
}
