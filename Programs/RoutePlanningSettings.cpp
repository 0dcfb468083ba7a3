/*
 * Turns the server's command line into a settings object, or ends the process with a message on
 * standard output. Help is answered first, then every word is checked for being a known option,
 * then each value that was given is checked and laid over the default in the struct, and
 * readServingLimits fills in the limits last. The usage and bad-value helpers never return, so the
 * code after a check can rely on it having passed.
 */
#include "Programs/RoutePlanningSettings.h"

#include "Server/CommandLineParser.h"
#include "Utilities/String.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace Orvane {

namespace {

// The status tells a calling script why the program ended: 0 when help was asked for, 1 when -d or
// -m is missing, 2 when a word was refused.
[[noreturn]] void routePlanningUsage(const char* program, int status) {
    std::cout
        << "Usage: " << program << " -d <directory> -m <map file> [options]\n"
        << "\n"
        << "-d   <directory> -- root directory to be served\n"
        << "-m   <file>      -- road network: a graph file (orvane-graph), an OpenStreetMap\n"
        << "                    file (.osm.pbf, .osm, .osm.gz, .osm.bz2) or a DIMACS .gr file\n"
        << "                    with its .co beside it\n"
        << "-p   <integer>   -- port number of server (Default: 8080)\n"
        << "-s   <metres>    -- farthest a position may be from its node (Default: 1000)\n"
        << "-c   <largest|all> -- components kept of an imported network (Default: largest)\n"
        << "-g   <time|length> -- what the weights of a DIMACS .gr file are (Default: time, ms)\n"
        << "-v   <km/h>      -- speed for travel times from DIMACS lengths (Default: 50)\n"
        << "-b   <missing|none> -- contraction hierarchies built after the start: those the\n"
        << "                    graph file lacks, or none (Default: missing)\n"
        << "-k   <folder>    -- keeps the graph file converted from an OpenStreetMap or DIMACS\n"
        << "                    map (Default: beside the map)\n"
        << servingLimitsUsage(ServingLimits::forRoutePlanning())
        << "-h               -- print help\n"
        << "\n"
        << "(Try " << program << " -d www -m data/monaco.osm.pbf)\n"
        << "\n"
        << std::flush;
    std::exit(status);
}

[[noreturn]] void badValue(const std::string& option, const std::string& value,
                           const std::string& wanted) {
    std::cout << "\033[31mERROR: -" << option << " needs " << wanted << ", not '" << value
              << "'.\033[0m" << std::endl;
    std::exit(1);
}

double positiveNumber(const std::string& option, const std::string& value,
                      const std::string& wanted) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const double number = std::strtod(value.c_str(), &end);
    // Each test catches something the others let through: '80x' stops at the x, '1e999' sets
    // errno, and 'inf' and 'nan' parse without an error but are not finite.
    if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(number) || number <= 0.0)
        badValue(option, value, wanted);
    return number;
}

// Refuses, with the usage text and status 2, a word that is no option of
// this program or an option without its value: a mistyped option must not
// start a server that silently does something else.
void refuseUnknownWords(int argc, char** argv) {
    // Every option of the usage text but -h takes a value (a test checks
    // the usage text against this list).
    static const std::string withValue = "dmpscgvbkatjqwo";
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // This option has no value, so only the word itself is stepped over.
        if (word == "-h")
            continue;
        std::string problem;
        if (word.size() != 2 || word[0] != '-' || withValue.find(word[1]) == std::string::npos)
            problem = word.empty() || word[0] != '-' ? "unexpected word '" + word + "'"
                                                     : "unknown option '" + word + "'";
        else if (i + 1 >= argc)
            problem = word + " needs a value";
        if (!problem.empty()) {
            std::cout << "\033[31mERROR: " << String::printable(problem) << ".\033[0m\n";
            routePlanningUsage(argv[0], 2);
        }
        // Steps over the value, which is therefore not itself checked as an option. With '-p 8080
        // -s 500', i goes from 1 to 2 here and to 3 in the loop header, where '-s' is looked at
        // next.
        ++i;
    }
}

} // namespace

RoutePlanningSettings readRoutePlanningSettings(int argc, char** argv) {
    CommandLineParser options(argc, argv);
    // Comes before the check for unknown words, so that help is still printed when another word on
    // the line would be refused.
    if (options.count("h"))
        routePlanningUsage(argv[0], 0);
    refuseUnknownWords(argc, argv);
    RoutePlanningSettings settings;
    if (options.count("d"))
        settings.rootDirectory = options["d"];
    if (options.count("m"))
        settings.mapFile = options["m"];
    // Tests the strings and not whether the options were given, so an empty value counts as
    // missing too.
    if (settings.rootDirectory.empty() || settings.mapFile.empty())
        routePlanningUsage(argv[0], 1);
    if (options.count("p")) {
        const double port = positiveNumber("p", options["p"], "a port number from 1 to 65535");
        // The value is above zero already, and a fraction such as 0.5 or 80.5 differs from its
        // floor, so the cast below gets a whole number from 1 to 65535.
        if (port != std::floor(port) || port > 65535)
            badValue("p", options["p"], "a port number from 1 to 65535");
        settings.port = static_cast<int>(port);
    }
    if (options.count("s"))
        settings.maxSnapDistanceInM = positiveNumber("s", options["s"], "a distance in metres");
    if (options.count("c")) {
        if (options["c"] != "largest" && options["c"] != "all")
            badValue("c", options["c"], "'largest' or 'all'");
        settings.keepAllComponents = options["c"] == "all";
    }
    if (options.count("g")) {
        if (options["g"] != "time" && options["g"] != "length")
            badValue("g", options["g"], "'time' or 'length'");
        settings.dimacsWeightsAreLengths = options["g"] == "length";
    }
    if (options.count("b")) {
        if (options["b"] != "missing" && options["b"] != "none")
            badValue("b", options["b"], "'missing' or 'none'");
        settings.buildHierarchies = options["b"] == "missing";
    }
    if (options.count("k")) {
        // An empty folder in the settings means "beside the map", so an empty value is refused
        // instead of silently choosing that.
        if (options["k"].empty())
            badValue("k", options["k"], "a folder");
        settings.cacheFolder = options["k"];
    }
    // Stored whatever -g says; the two options do not depend on each other here.
    if (options.count("v"))
        settings.dimacsSpeedInKmh = positiveNumber("v", options["v"], "a speed in km/h");
    std::string error;
    // Reads the same words again for its own options. Their letters must also be in withValue, or
    // refuseUnknownWords ends the program before this call.
    if (!readServingLimits(argc, argv, settings.limits, error)) {
        std::cout << "\033[31mERROR: " << error << ".\033[0m" << std::endl;
        std::exit(1);
    }
    return settings;
}

} // namespace Orvane
