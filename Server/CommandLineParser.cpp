#include "Server/CommandLineParser.h"

CommandLineParser::CommandLineParser(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] != '-') continue;
        // The value word is visited again on its own, so "-h -d www" sets
        // both h (to "-d") and d.
        (*this)[word.substr(1)] = i + 1 < argc ? argv[i + 1] : "";
    }
}
