// orvane-graph: makes, converts and describes the road graphs that the
// route-planning server serves.
#include "DataStructures/Geometry/Rectangle.h"
#include "DataStructures/Graph/GraphFile.h"
#include "DataStructures/Graph/RoadGraphBuilder.h"
#include "DataStructures/Graph/StronglyConnectedComponents.h"
#include "Import/DIMACS.h"
#include "Import/OSMWriter.h"
#include "Import/RoadGraphLoader.h"
#include "Import/SyntheticRoadNetwork.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyBuilder.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/ContractionHierarchy/ContractionProgressLine.h"
#include "Routing/Landmarks/LandmarkStorage.h"
#include "Utilities/String.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Printed on standard output for help and on standard error after an unknown option. The options
// and defaults named here are set again in `valued`, `optionsOf` and the commands, so a change to
// one needs the other.
const char* const usageText =
    "Usage: orvane-graph <command> <arguments> [options]\n"
    "\n"
    "  import <map file> <graph file>     an OpenStreetMap file (.osm.pbf, .osm, .osm.gz,\n"
    "                                     .osm.bz2) or a DIMACS .gr (with its .co) to a graph\n"
    "      --components largest|all       (default: largest strongly connected component)\n"
    "      --dimacs-weights time|length   what the .gr weights are (default: time, in ms)\n"
    "      --speed <km/h>                 speed for times from DIMACS lengths (default: 50)\n"
    "      --metric none|time|length|all  contracts the new graph file too (default: none)\n"
    "      --core-share, --core-degree, --no-core  as for contract\n"
    "  contract <graph file>              builds the contraction hierarchies the graph file\n"
    "                                     lacks, storing each as soon as it is built\n"
    "      --metric all|time|length       (default: all)\n"
    "      --force                        builds them again where the file holds them\n"
    "      --core-share <share>           stops at a core of at most this share of the\n"
    "                                     nodes (default: 0.05)...\n"
    "      --core-degree <arcs>           ...once they average this many arcs out (default:\n"
    "                                     24); the query searches the core plainly\n"
    "      --no-core                      contracts every node\n"
    "  export-dimacs <graph file> <prefix> writes <prefix>.gr and <prefix>.co\n"
    "      --metric time|length           the weight written (default: time, in ms)\n"
    "  info <graph file>                  nodes, arcs, components, bounding box, memory\n"
    "      --verify                       checks every array against its checksum again\n"
    "  generate <nodes> <graph file>      a synthetic road-like network\n"
    "      --seed <n>                     (default: 1)\n"
    "      --osm <file.osm.pbf>           also writes it as OpenStreetMap data\n"
    "  landmarks <graph file>             selects landmarks for ALT, both metrics, and stores\n"
    "                                     them in the graph file\n"
    "      --count <n>                    landmarks per metric (default: 16)\n"
    "      --seed <n>                     (default: 1)\n"
    "\n";

// Ends the process at once with status 1. The destructors of the callers' local objects do not
// run, so whatever has to be finished or waited for must be so before the call.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "orvane-graph: " << message << std::endl;
    std::exit(1);
}

// The command line after the command: `words` in the order given, `options` with their values as
// raw text, `flags` by name. Names are kept without their dashes.
struct Arguments {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
};

// Options that take a value; any other "--name" is a flag.
const std::set<std::string> valued = {"components", "dimacs-weights", "speed",
                                      "metric",     "seed",           "osm",
                                      "count",      "core-share",     "core-degree"};

// The options each command reads; any other is a mistake worth stopping
// for (a misspelt --metric would otherwise quietly give the default).
const std::map<std::string, std::set<std::string>> optionsOf = {
    {"import",
     {"components", "dimacs-weights", "speed", "metric", "core-share", "core-degree", "no-core"}},
    {"contract", {"metric", "force", "core-share", "core-degree", "no-core"}},
    {"export-dimacs", {"metric"}},
    {"info", {"verify"}},
    {"generate", {"seed", "osm"}},
    {"landmarks", {"count", "seed"}},
};

// Shows the whole usage, unlike `fail`, and ends with status 2, so a script can tell a mistyped
// option from a failed run.
[[noreturn]] void refuseOption(const std::string& word, const std::string& command) {
    std::cerr << "orvane-graph: unknown option '" << String::printable(word) << "' for " << command
              << ".\n\n"
              << usageText << std::flush;
    std::exit(2);
}

// Starts at 2, after the program's name and the command. The command must be a key of `optionsOf`,
// as `at` throws otherwise; main checks that first.
Arguments parse(int argc, char** argv, const std::string& command) {
    const std::set<std::string>& known = optionsOf.at(command);
    Arguments arguments;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        // An empty argument and a lone "-" count as words; anything longer that starts with a dash
        // is taken for an option.
        if (word.size() < 2 || word[0] != '-') {
            arguments.words.push_back(word);
            continue;
        }
        // A single dash, as in "-v", and a bare "--" both give the empty name, which no command
        // knows, so they are refused below.
        const std::string name = word.rfind("--", 0) == 0 ? word.substr(2) : "";
        if (!known.count(name))
            refuseOption(word, command);
        if (valued.count(name)) {
            if (i + 1 >= argc)
                fail("option " + word + " needs a value.");
            // Takes the next argument whatever it looks like, even one that starts with dashes,
            // and steps over it. An option given twice keeps its last value.
            arguments.options[name] = argv[++i];
        } else {
            arguments.flags.insert(name);
        }
    }
    return arguments;
}

// Returns `fallback` unchecked when the option is absent; a given value must be finite and above
// zero, so callers need no check for those.
double number(const Arguments& arguments, const std::string& name, double fallback) {
    const auto found = arguments.options.find(name);
    if (found == arguments.options.end())
        return fallback;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would pass for a
    // failure.
    errno = 0;
    const double value = std::strtod(found->second.c_str(), &end);
    // `end` must have reached the end of the text, so "50km" is refused; the other tests catch an
    // empty value, overflow, "inf", "nan", zero and negative numbers.
    if (found->second.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) ||
        value <= 0.0)
        fail("--" + name + " needs a positive number, not '" + found->second + "'.");
    return value;
}

// The first entry of `allowed` is the default, so the order of the list a caller passes matters:
// contract puts "all" first, import "none".
std::string choice(const Arguments& arguments, const std::string& name,
                   const std::vector<std::string>& allowed) {
    const auto found = arguments.options.find(name);
    if (found == arguments.options.end())
        return allowed.front();
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (allowed[i] == found->second)
            return allowed[i];
        // Joins the names for the message below: "all", "time" and "length" become "all, time or
        // length".
        list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
    }
    // `fail` does not return, so the function needs no return value here.
    fail("--" + name + " is one of " + list + ", not '" + found->second + "'.");
}

// Too many words are refused as well as too few, so a stray argument does not go unnoticed.
void expectWords(const Arguments& arguments, std::size_t count, const char* command) {
    if (arguments.words.size() != count)
        fail(std::string(command) + " takes " + std::to_string(count) +
             " arguments; see orvane-graph --help.");
}

// The steady clock is not moved by changes to the system time, so a duration cannot come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void wrote(const std::string& path, const Graph::RoadGraph& graph) {
    std::cout << "Wrote " << path << ": " << String::prettyInt(graph.numNodes()) << " nodes, "
              << String::prettyInt(graph.numArcs()) << " arcs." << std::endl;
}

// For a graph that needs no check on the way; import calls the overload that takes a callback and
// then prints the same line through `wrote`.
void write(const std::string& path, const Graph::RoadGraph& graph) {
    std::string error;
    if (!Graph::writeGraphFile(path, graph, error))
        fail(error);
    wrote(path, graph);
}

// Expects a value that `choice` has let through. "none" matches no case and gives an empty list,
// on which contractFile does nothing.
std::vector<Graph::Metric> metricsOf(const std::string& choice) {
    if (choice == "time")
        return {Graph::Metric::TravelTime};
    if (choice == "length")
        return {Graph::Metric::Length};
    if (choice == "all")
        return {Graph::Metric::TravelTime, Graph::Metric::Length};
    return {};
}

// Builds the hierarchies for `metrics` from the graph in `path` and stores
// each into that file as soon as it is built: stopping the tool during one
// build keeps every hierarchy built before it.
void contractFile(const std::string& path, const std::vector<Graph::Metric>& metrics, bool force,
                  Routing::ContractionOptions options) {
    // Returns before the file is opened, so an import without a metric does not read its new file
    // again.
    if (metrics.empty())
        return;
    std::string error;
    // Stays open through the whole loop: stored hierarchies are loaded from it, and each build
    // releases its pages through the callback below.
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        fail(error);
    const Graph::RoadGraph graph = file->graph();
    for (const Graph::Metric metric : metrics) {
        // Without --force a hierarchy that loads is kept and its metric skipped. One that is
        // refused is reported with the reason and built anew; any other result leads to a build
        // without a message.
        if (!force) {
            Routing::ContractionHierarchy stored;
            const Routing::HierarchyLoad load =
                Routing::loadContractionHierarchy(*file, graph, metric, stored, error);
            if (load == Routing::HierarchyLoad::Loaded) {
                std::cout << path << " already holds the contraction hierarchy for "
                          << Graph::metricName(metric) << "; --force builds it again." << std::endl;
                continue;
            }
            if (load == Routing::HierarchyLoad::Refused)
                std::cout << "Replacing a stored hierarchy: " << error << "." << std::endl;
        }
        const auto start = std::chrono::steady_clock::now();
        Routing::ContractionHierarchy hierarchy;
        {
            // The block ends the progress line's life before the result is printed. The callback
            // below holds a reference to it, so it must not be called after the block; the next
            // round sets a new one. The second argument tells whether standard error is a
            // terminal.
            Routing::ContractionProgressLine line(std::cerr, ::isatty(STDERR_FILENO) == 1);
            options.progress = [&line](const Routing::ContractionProgress& progress) {
                line.update(progress);
                return true;
            };
            // At 1e7 nodes the mapped graph is a fifth of the build's peak.
            options.graphRead = [&file] { file->releaseResidentPages(); };
            hierarchy = Routing::buildContractionHierarchy(graph, metric, options);
        }
        // The shortcuts are what remains of the hierarchy's arcs without the graph's own and
        // without the entries that `downFirst` counts for the nodes from `coreFirst` on. With 250
        // arcs in the hierarchy, 100 in the graph and 30 such entries, 120 are reported.
        std::cout << "Contraction hierarchy for " << Graph::metricName(metric) << " built in "
                  << std::fixed << std::setprecision(1) << secondsSince(start) << " s: "
                  << String::prettyInt(hierarchy.numArcs() - graph.numArcs() -
                                       (hierarchy.arrays().downFirst[graph.numNodes()] -
                                        hierarchy.arrays().downFirst[hierarchy.coreFirst()]))
                  << " shortcuts, " << String::prettyInt(hierarchy.numArcs()) << " arcs"
                  << (hierarchy.coreSize() == 0
                          ? std::string()
                          : ", a core of " + String::prettyInt(hierarchy.coreSize()) + " nodes")
                  << "." << std::endl;
        // Inside the loop, so that a failure at the second metric leaves the first one stored.
        if (!Routing::storeContractionHierarchy(path, hierarchy, error))
            fail(error);
        std::cout << "Stored in " << path << "." << std::endl;
    }
}

// The core options of contract and import.
Routing::ContractionOptions contractionOptions(const Arguments& arguments) {
    Routing::ContractionOptions options;
    // The defaults are those of ContractionOptions itself, handed back as the fallback.
    options.coreShare = number(arguments, "core-share", options.coreShare);
    // `number` has already refused zero and below, so only the upper bound is left to check.
    if (options.coreShare > 1)
        fail("--core-share is a share of the nodes, at most 1, not '" +
             arguments.options.at("core-share") + "'.");
    // The fraction is cut off: 24.9 becomes 24.
    options.coreDegree =
        static_cast<std::uint32_t>(number(arguments, "core-degree", options.coreDegree));
    // Comes last, so --no-core wins over --core-degree wherever the two stand on the command line.
    if (arguments.flags.count("no-core") != 0)
        options.coreDegree = 0;
    return options;
}

int contract(const Arguments& arguments) {
    expectWords(arguments, 1, "contract");
    const std::string metric = choice(arguments, "metric", {"all", "time", "length"});
    // Passes the file on by name, as contractFile both opens it and stores into it.
    contractFile(arguments.words[0], metricsOf(metric), arguments.flags.count("force") != 0,
                 contractionOptions(arguments));
    return 0;
}

int import(const Arguments& arguments) {
    expectWords(arguments, 2, "import");
    Import::LoadOptions options;
    options.keepAllComponents = choice(arguments, "components", {"largest", "all"}) == "all";
    options.dimacsWeightsAreLengths =
        choice(arguments, "dimacs-weights", {"time", "length"}) == "length";
    options.dimacsSpeedInKmh = number(arguments, "speed", 50.0);
    options.showProgress = true;
    // Leaves the check of the graph to this function, which runs it below beside the writing.
    options.leaveCheckToCaller = true;
    const std::vector<Graph::Metric> metrics =
        metricsOf(choice(arguments, "metric", {"none", "time", "length", "all"}));
    // Read before the map is loaded, like the other options, so that a wrong value stops the tool
    // at once and not after a long import.
    const Routing::ContractionOptions contraction = contractionOptions(arguments);
    const std::string& input = arguments.words[0];
    if (Import::mapFileKind(input) == Import::MapFileKind::GraphFile)
        fail(input + " is neither an OpenStreetMap file nor a DIMACS .gr file.");
    const auto start = std::chrono::steady_clock::now();
    Import::LoadedRoadGraph loaded;
    std::string error;
    if (!Import::loadRoadGraph(input, options, loaded, error))
        fail(error);
    // The graph's check runs while its file is written, which replaces the
    // output only once the check has passed.
    std::future<std::string> problem = std::async(
        std::launch::async, [&] { return Import::importedGraphProblem(input, loaded.graph); });
    // The writer gets a callback that decides whether the new file may take the place of the
    // output; a false result makes the write fail with the text left in `why`.
    const bool written =
        Graph::writeGraphFile(arguments.words[1], loaded.graph, {}, error, [&](std::string& why) {
            // Waits for the check to end and takes its result. This leaves the future invalid,
            // which is how the code after the write knows that the callback has run.
            why = problem.get();
            if (!why.empty())
                return false;
            // Printed here and not after loading, so a graph that fails its check is never
            // announced as imported.
            std::cout << "Imported " << input << " in " << std::fixed << std::setprecision(2)
                      << secondsSince(start) << " s: " << String::prettyInt(loaded.build.inputNodes)
                      << " nodes, " << String::prettyInt(loaded.build.inputArcs)
                      << " arcs; dropped " << String::prettyInt(loaded.build.droppedNodes)
                      << " nodes outside the kept components and "
                      << String::prettyInt(loaded.build.removedArcs) << " loops and parallel arcs."
                      << std::endl;
            return true;
        });
    // A write refused before its end leaves the check running.
    if (problem.valid())
        problem.wait();
    // `fail` ends the process, so the check, which reads `loaded` on its own thread, must be over
    // by now.
    if (!written)
        fail(error);
    wrote(arguments.words[1], loaded.graph);
    // Forced, since the graph file has just been written and there is no older hierarchy worth
    // looking for.
    contractFile(arguments.words[1], metrics, true, contraction);
    return 0;
}

// Opens an existing graph file and writes one metric as two files: the arcs with their weights to
// .gr, the positions to .co.
int exportDIMACS(const Arguments& arguments) {
    expectWords(arguments, 2, "export-dimacs");
    const Graph::Metric metric = choice(arguments, "metric", {"time", "length"}) == "time"
                                     ? Graph::Metric::TravelTime
                                     : Graph::Metric::Length;
    std::string error;
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(arguments.words[0], error);
    if (!file)
        fail(error);
    const std::string& prefix = arguments.words[1];
    if (!Import::writeDIMACS(file->graph(), metric, prefix + ".gr", prefix + ".co", error))
        fail(error);
    // `metricName` needs no prefix: it is found in the namespace of its argument's type.
    std::cout << "Wrote " << prefix << ".gr and " << prefix << ".co (" << metricName(metric) << ")."
              << std::endl;
    return 0;
}

int info(const Arguments& arguments) {
    expectWords(arguments, 1, "info");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(arguments.words[0], error);
    if (!file)
        fail(error);
    // Taken before the checksums and the components are worked out, so the time shown is that of
    // opening alone.
    const double openSeconds = secondsSince(start);
    // A wrong checksum ends the command here, before anything of the description is printed.
    if (arguments.flags.count("verify")) {
        const auto verifyStart = std::chrono::steady_clock::now();
        if (!file->verify(error))
            fail(error);
        std::cout << "Checksums: all sections correct (" << std::fixed << std::setprecision(3)
                  << secondsSince(verifyStart) << " s)." << std::endl;
    }
    const Graph::RoadGraph graph = file->graph();
    // Gives each node the number of its component; the set below keeps each number once, so 0, 0,
    // 1 counts as two components.
    const std::vector<std::uint32_t> component =
        Graph::stronglyConnectedComponents(graph.arrays().firstOut, graph.arrays().head);
    const std::set<std::uint32_t> components(component.begin(), component.end());
    // Starts from the first node's position, not from zeros, which would stretch the box to
    // latitude 0 and longitude 0.
    Geometry::Rectangle box(graph.position(0), graph.position(0));
    for (const Geometry::Point& p : graph.positions()) {
        box.min.latitude = std::min(box.min.latitude, p.latitude);
        box.min.longitude = std::min(box.min.longitude, p.longitude);
        box.max.latitude = std::max(box.max.latitude, p.latitude);
        box.max.longitude = std::max(box.max.longitude, p.longitude);
    }
    const double bytes = static_cast<double>(graph.memoryBytes());
    // What a server maps beside the graph: its hierarchies and landmarks,
    // grouped by the name's prefix ("ch.time", "alt.length", ...).
    const std::size_t graphSections = 8;
    // A vector, not a map, so that the groups are printed in the order of the file.
    std::vector<std::pair<std::string, double>> groups;
    double derived = 0;
    // The first eight sections are taken to be the graph's own, which `bytes` covers. A section
    // added to the graph needs the constant raised, or it is listed as derived data.
    for (std::size_t i = graphSections; i < file->sections().size(); ++i) {
        const Graph::GraphFile::Section& section = file->sections()[i];
        // Cuts the name at its last dot, so "ch.time.x" falls under "ch.time". A name without a
        // dot is its own group, as substr then takes all of it.
        const std::string group = section.name.substr(0, section.name.rfind('.'));
        // Compares with the last group only, so sections of one group are added up only where they
        // follow each other in the file.
        if (groups.empty() || groups.back().first != group)
            groups.emplace_back(group, 0.0);
        groups.back().second += static_cast<double>(section.bytes);
        derived += static_cast<double>(section.bytes);
    }
    std::cout << std::setprecision(7) << std::defaultfloat;
    // 1048576 bytes are one MiB. The bytes per arc leave out 16 per node for the positions: 56,000
    // bytes with 1000 nodes and 2500 arcs give 40,000 / 2500 = 16. The divisor is at least 1, so a
    // graph without arcs does not divide by zero.
    std::cout << "File:       " << arguments.words[0] << " (opened in " << std::fixed
              << std::setprecision(2) << openSeconds * 1000.0 << " ms)\n"
              << "Nodes:      " << String::prettyInt(graph.numNodes()) << "\n"
              << "Arcs:       " << String::prettyInt(graph.numArcs()) << "\n"
              << "Components: " << components.size() << " strongly connected\n"
              << std::setprecision(7) << std::defaultfloat << "Box:        latitude "
              << box.min.latitude << " to " << box.max.latitude << ", longitude "
              << box.min.longitude << " to " << box.max.longitude << "\n"
              << std::fixed << std::setprecision(1) << "Memory:     " << bytes / 1048576.0
              << " MiB (" << (bytes - 16.0 * graph.numNodes()) / std::max(1u, graph.numArcs())
              << " bytes per arc beside 16 per node of positions)";
    // The total is the graph plus all groups; the number format set just above, one decimal, still
    // holds here.
    if (!groups.empty()) {
        std::cout << "; " << (bytes + derived) / 1048576.0 << " MiB served, with";
        for (std::size_t i = 0; i < groups.size(); ++i)
            std::cout << (i == 0 ? " " : ", ") << String::printable(groups[i].first) << " "
                      << groups[i].second / 1048576.0 << " MiB";
    }
    std::cout << "\n"
              << "Sections:  ";
    for (const auto& section : file->sections())
        std::cout << " " << String::printable(section.name);
    std::cout << "\n";
    // One line per section, in file order: name, size, element size. Names
    // are the file's bytes: shown escaped.
    std::size_t width = 0;
    // Measures the escaped names, as those are what is printed and they can be longer than the
    // stored ones.
    for (const auto& section : file->sections())
        width = std::max(width, String::printable(section.name).size());
    for (const auto& section : file->sections()) {
        const std::string name = String::printable(section.name);
        // `width` is the longest name, so the difference cannot go below zero and at least two
        // spaces follow each name.
        std::cout << "  " << name << std::string(width - name.size() + 2, ' ') << std::setw(10)
                  << std::fixed << std::setprecision(1)
                  << static_cast<double>(section.bytes) / 1048576.0 << " MiB  "
                  << String::prettyInt(section.bytes) << " bytes of " << section.elementSize
                  << "\n";
    }
    std::cout << std::flush;
    return 0;
}

int generate(const Arguments& arguments) {
    expectWords(arguments, 2, "generate");
    Import::SyntheticRoadNetworkOptions options;
    // Read as a floating-point number, so that "1e6" works for a million nodes; a text that is no
    // number gives 0 and is refused below.
    const double nodes = std::strtod(arguments.words[0].c_str(), nullptr);
    // Kept below 4e9 so that the count fits into 32 bits, whose largest value is 4,294,967,295.
    // The negated form refuses a NaN as well.
    if (!(nodes >= 4 && nodes < 4e9))
        fail("generate needs a node count of at least 4, not '" + arguments.words[0] + "'.");
    options.nodes = static_cast<std::uint32_t>(nodes);
    // Goes through `number`, so a seed must be above zero; a fraction is cut off.
    options.seed = static_cast<std::uint64_t>(number(arguments, "seed", 1));
    const auto start = std::chrono::steady_clock::now();
    const Import::SyntheticRoadNetwork network = Import::generateSyntheticRoadNetwork(options);
    Graph::ArcList arcList = Import::toArcList(network);
    const auto osm = arguments.options.find("osm");
    std::string error;
    // Has to come before the graph is built, which moves the arc list away.
    if (osm != arguments.options.end()) {
        if (!Import::writeOSM(osm->second, arcList, error))
            fail(error);
        std::cout << "Wrote " << osm->second << "." << std::endl;
    }
    const Graph::RoadGraph graph = Graph::buildRoadGraph(std::move(arcList));
    // The time covers all steps since `start`: the network, the OpenStreetMap file if one was
    // asked for, and the graph, but not the writing of the graph file.
    std::cout << "Generated in " << std::fixed << std::setprecision(2) << secondsSince(start)
              << " s." << std::endl;
    write(arguments.words[1], graph);
    return 0;
}

int landmarks(const Arguments& arguments) {
    expectWords(arguments, 1, "landmarks");
    const double count = number(arguments, "count", 16);
    // A fraction is refused here, not cut off: the floor of 2.5 is 2, which differs. Zero and
    // below were already refused by `number`, and the default of 16 passes, so `at` finds the
    // option whenever the message needs it.
    if (count != std::floor(count) || count > 1024)
        fail("--count needs a whole number from 1 to 1024, not '" + arguments.options.at("count") +
             "'.");
    const std::string& path = arguments.words[0];
    std::string error;
    std::optional<Graph::GraphFile> file = Graph::GraphFile::open(path, error);
    if (!file)
        fail(error);
    Routing::LandmarkOptions options;
    options.count = static_cast<std::uint32_t>(count);
    options.seed = static_cast<std::uint64_t>(number(arguments, "seed", 1));
    options.progress = &std::cout;
    const Graph::RoadGraph graph = file->graph();
    const auto start = std::chrono::steady_clock::now();
    // Both places exist before the thread starts, so each selection writes to its own element and
    // the vector is never resized under them.
    std::vector<Routing::Landmarks> selected(2);
    // The two metrics are independent, so length runs on a second thread while this one does
    // travel time. The thread refers to local objects, which must live until the join.
    std::thread length(
        [&] { selected[1] = Routing::selectLandmarks(graph, Graph::Metric::Length, options); });
    selected[0] = Routing::selectLandmarks(graph, Graph::Metric::TravelTime, options);
    // Must come before either result is used together with the other; destroying a thread that was
    // not joined would also end the program.
    length.join();
    // Stores both metrics in one call, travel time first, then length.
    if (!Routing::storeLandmarks(path, graph, {&selected[0], &selected[1]}, error))
        fail(error);
    // The count is taken from the travel time selection, the size from both together.
    std::cout << "Stored " << selected[0].count() << " landmarks per metric in " << path << " ("
              << std::fixed << std::setprecision(2) << secondsSince(start) << " s, "
              << std::setprecision(1)
              << (selected[0].memoryBytes() + selected[1].memoryBytes()) / 1048576.0 << " MiB)."
              << std::endl;
    return 0;
}

} // namespace

// Ends with 0 when a command is done or help was asked for, 1 on a failure or without a command,
// and 2 on an unknown option.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h" || command == "help") {
        std::cout << usageText;
        // Without a command the usage is shown too, but the status tells a script that nothing was
        // done.
        return command.empty() ? 1 : 0;
    }
    // Has to come before `parse`, which looks the command up in `optionsOf` and relies on finding
    // it.
    if (!optionsOf.count(command))
        fail("unknown command '" + String::printable(command) + "'; see orvane-graph --help.");
    const Arguments arguments = parse(argc, argv, command);
    if (command == "import")
        return import(arguments);
    if (command == "contract")
        return contract(arguments);
    if (command == "export-dimacs")
        return exportDIMACS(arguments);
    if (command == "info")
        return info(arguments);
    if (command == "generate")
        return generate(arguments);
    if (command == "landmarks")
        return landmarks(arguments);
    // Reached only if a command has an entry in `optionsOf` but no branch above, so a new command
    // needs both.
    fail("unknown command '" + command + "'; see orvane-graph --help.");
}
