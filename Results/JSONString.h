#pragma once

#include <sstream>
#include <string>

// Writes indented JSON text into memory. It tracks the nesting depth and
// whether a comma is due, so callers only open, write keys and values, and
// close. Keys and text values are escaped; numbers have 10 significant digits
// with a decimal point whatever the process locale is.
class JSONString {
public:
    JSONString();

    void startNewObject();
    void startNewArray();
    void endObject();
    void endArray();

    // Writes the key and its colon; an object or array opened next follows
    // the colon directly.
    void addQualifier(const std::string& name);
    void addQualifierWithValue(const std::string& name, const std::string& value);
    void addQualifierWithValue(const std::string& name, double value);

    std::string getString();

private:
    void separate();
    void open(char bracket);
    void close(char bracket);
    void newLine();

    std::stringstream stream;
    // Sets the indentation of each new line.
    int depth;
    // The first entry of an object or array has no comma before it.
    bool firstEntry;
};
