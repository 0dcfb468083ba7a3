#pragma once

#include <map>
#include <string>

// The options of the command line: every word that begins with "-" is a key
// (without that "-") whose value is the next word, whatever it looks like.
// A later occurrence of a key replaces an earlier one.
class CommandLineParser : public std::map<std::string, std::string> {
public:
    CommandLineParser(int argc, char** argv);
};

// Prints the usage text for `program` and ends the process with status 0.
[[noreturn]] void usage(char* program);

namespace Orvane {

struct ServerSettings {
    int port = 8080;
    std::string rootDirectory;
};

// Reads "-p" (default 8080, converted like strtol, unchecked) and "-d"; shows
// the usage and ends the process for "-h" or a missing or empty "-d".
ServerSettings readSettings(int argc, char** argv);

} // namespace Orvane
