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
