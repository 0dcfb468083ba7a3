/*
 * Collects the command line's dash words into a map, then reads the server's settings from it; a
 * run without a root directory ends in the usage text.
 */
#include "Server/CommandLineParser.h"

#include "Utilities/String.h"

#include <cstdlib>
#include <iostream>

CommandLineParser::CommandLineParser(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] != '-')
            continue;
        // The value word is visited again on its own, so "-h -d www" sets
        // both h (to "-d") and d.
        (*this)[word.substr(1)] = i + 1 < argc ? argv[i + 1] : "";
    }
}

void usage(char* program) {
    std::cout << "Usage: " << program << " <options>\n"
              << "\n"
              << "-d   <directory> -- root directory to be served\n"
              << "-p   <integer>   -- port number of server (Default: 8080)\n"
              << "-h               -- print help\n"
              << "\n"
              << "(Try " << program << " -d ../Sites/Orvane)\n"
              << "\n"
              << std::flush;
    std::exit(0);
}

namespace Orvane {

ServerSettings readSettings(int argc, char** argv) {
    CommandLineParser options(argc, argv);
    if (options.find("h") != options.end())
        usage(argv[0]);
    ServerSettings settings;
    // Presence is tested with find because operator[] would insert a missing key with an empty
    // value, and the default port would then be overwritten by converting that.
    if (options.find("p") != options.end())
        settings.port = String::lexicalCast<int>(options["p"]);
    if (options.find("d") != options.end())
        settings.rootDirectory = options["d"];
    // A "-d" at the end of the line is stored with an empty value, so this catches it as well as a
    // missing one.
    if (settings.rootDirectory.empty())
        usage(argv[0]);
    return settings;
}

} // namespace Orvane
