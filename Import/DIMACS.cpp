/*
 * Reads a road graph from a pair of DIMACS text files, one with arcs and one with coordinates, and
 * writes such a pair. Reading maps each file and passes it line by line through one shared loop,
 * which hands problem and record lines to callbacks of the file at hand. The arcs must be read
 * first, since the coordinates are checked against their node count. The files hold one weight per
 * arc, so the other measure is derived: lengths from the positions, or travel times from a speed.
 * Ids count from 1 in the files and from 0 in memory.
 */
#include "Import/DIMACS.h"
#include "Utilities/ParallelFor.h"

#include "DataStructures/Geometry/HaversineDistance.h"
#include "DataStructures/Graph/RoadGraphCheck.h"
#include "Utilities/AtomicFile.h"
#include "Utilities/MappedFile.h"
#include "Utilities/String.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Import {

namespace {

// A heavier arc alone passes what the searches sum exactly.
constexpr std::uint64_t maxWeight = Graph::maxPathWeight;
// Node ids and arc offsets are 32 bits; a graph keeps one offset more than
// it has nodes.
constexpr std::uint64_t maxNodes = std::numeric_limits<std::uint32_t>::max() - 1;
// The shortest line that holds an arc or a node: "a 1 1 0\n", "v 1 0 0\n".
constexpr std::uint64_t shortestLine = 8;
// Coordinates are stored as whole millionths of a degree.
constexpr double microdegrees = 1e6;

// A carriage return counts as blank, so files with Windows line ends read the same.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The lines of a mapped file, numbered from 1, without their line break.
class Lines {
public:
    // Lines are views into the mapped file, not copies, so the file must stay mapped while they
    // are in use.
    explicit Lines(const MappedFile& file)
        : next(reinterpret_cast<const char*>(file.data())), end(next + file.size()) {}

    bool read(std::string_view& line) {
        if (next == end)
            return false;
        const char* start = next;
        const void* lineBreak = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
        // A last line without a break ends at the end of the file. A break at the very end starts
        // no further line: "a\nb" and "a\nb\n" both give two.
        next = lineBreak == nullptr ? end : static_cast<const char*>(lineBreak);
        line = std::string_view(start, static_cast<std::size_t>(next - start));
        if (next != end)
            ++next;
        ++lineNumber;
        return true;
    }
    std::uint64_t number() const { return lineNumber; }

private:
    const char* next;
    const char* end;
    std::uint64_t lineNumber = 0;
};

// The words of a line, separated by blanks.
class Words {
public:
    explicit Words(std::string_view line) : rest(line) {}

    // Takes words off the front of the line. The result is a view into it, and false means that
    // only blanks were left.
    bool word(std::string_view& word) {
        skipBlanks();
        if (rest.empty())
            return false;
        std::size_t length = 0;
        while (length < rest.size() && !isBlank(rest[length]))
            ++length;
        word = rest.substr(0, length);
        rest.remove_prefix(length);
        return true;
    }
    // Uses up the word even if it differs, so a line cannot be tried against a second form with
    // the same object.
    bool is(std::string_view expected) {
        std::string_view found;
        return word(found) && found == expected;
    }
    // A whole word that is a decimal number of type T (a minus sign only for
    // a signed T), read by hand in one pass: finding the word and then
    // converting it took a third of the time of reading a large file.
    template <typename T> bool number(T& value) {
        skipBlanks();
        const char* next = rest.data();
        const char* const last = next + rest.size();
        bool negative = false;
        // For an unsigned T the minus sign is left in place and then fails as a missing digit.
        if (std::is_signed_v<T> && next != last && *next == '-') {
            negative = true;
            ++next;
        }
        const char* const digits = next;
        std::uint64_t magnitude = 0;
        // Characters below '0' become huge as unsigned values, so one comparison covers both ends
        // of the digit range.
        while (next != last && static_cast<unsigned>(*next - '0') < 10) {
            // Digits beyond 64 bits fail here rather than wrap around to a small number that looks
            // valid.
            if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
                __builtin_add_overflow(magnitude, static_cast<unsigned>(*next - '0'), &magnitude))
                return false;
            ++next;
        }
        // Rejects a lone "-" as well as a number with something attached, such as "12x".
        if (next == digits || (next != last && !isBlank(*next)))
            return false;
        // A signed type reaches one further below zero than above it: for 64 bits,
        // 9223372036854775808 is accepted only with a minus sign.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        if (magnitude > limit)
            return false;
        // Negated while still unsigned, because the magnitude of the lowest value does not fit
        // into T.
        value = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
        // The word is taken off only on success; after a failure the line still begins with it.
        rest.remove_prefix(static_cast<std::size_t>(next - rest.data()));
        return true;
    }
    bool atEnd() {
        skipBlanks();
        return rest.empty();
    }

private:
    void skipBlanks() {
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
    }
    std::string_view rest;
};

// Looks only at the very first character, so "cx" is a comment, while a line with a blank before
// its c is not and ends as an unknown type.
bool isComment(std::string_view line) {
    return !line.empty() && line.front() == 'c';
}
bool isEmpty(std::string_view line) {
    return Words(line).atEnd();
}

std::string at(const std::string& path, std::uint64_t line) {
    return path + ":" + std::to_string(line) + ": ";
}

// The first word of a line, as it may be shown: it is the file's bytes.
std::string lineType(std::string_view line) {
    // Cut to 20 characters, so that a damaged file cannot flood the message.
    std::string_view first;
    Words(line).word(first);
    return String::printable(std::string(first.substr(0, 20)));
}

// weights[i] belongs to arcs[i] of the arc list; both grow together in readArcs. They are kept
// apart because the metric they stand for is applied only once both files are read.
struct GraphLines {
    std::uint64_t nodes = 0;
    std::vector<std::uint32_t> weights;
};

// The line loop both files share: comments and blank lines skipped, one
// problem line before any record line. `problem(words, file)` reads the rest
// of the problem line and `record(words)` that of a record line; each
// returns the empty text, or what is wrong with the line, which is then
// named by file and line. `form` is the problem line's expected form,
// `recordName` what a record line holds ("an arc"), `recordType` its type;
// `problemLine` becomes the problem line's number.
template <typename PROBLEM, typename RECORD>
bool readLines(const std::string& path, const char* form, const char* recordType,
               const char* recordName, PROBLEM&& problem, RECORD&& record,
               std::uint64_t& problemLine, std::string& error) {
    // Held until the function returns, because each line and word below points into it.
    std::shared_ptr<const MappedFile> file = MappedFile::open(path, error);
    if (!file)
        return false;
    Lines lines(*file);
    std::string_view line;
    problemLine = 0;
    while (lines.read(line)) {
        if (isComment(line) || isEmpty(line))
            continue;
        Words words(line);
        std::string_view type;
        // Finds a word every time, since blank lines were skipped above.
        words.word(type);
        std::string wrong;
        if (type == "p") {
            if (problemLine != 0)
                wrong =
                    "a second problem line (the first is line " + std::to_string(problemLine) + ")";
            else
                wrong = problem(words, *file);
            // Also set when the line was faulty, which does not matter: `wrong` then ends the loop
            // below.
            problemLine = lines.number();
        } else if (type == recordType) {
            // The callbacks rely on this order, as they check against figures from the problem
            // line.
            wrong = problemLine == 0 ? std::string(recordName) + " before the problem line"
                                     : record(words);
        } else {
            wrong =
                "unknown line type '" + lineType(line) + "' (expected c, p or " + recordType + ")";
        }
        if (!wrong.empty()) {
            error = at(path, lines.number()) + wrong;
            return false;
        }
    }
    // Reached by an empty file, or one of comments only.
    if (problemLine == 0) {
        error = path + ": no problem line '" + form + "'";
        return false;
    }
    return true;
}

bool readArcs(const std::string& path, Graph::ArcList& arcList, GraphLines& graph,
              std::string& error) {
    std::uint64_t declaredArcs = 0;
    const auto problem = [&](Words& words, const MappedFile& file) -> std::string {
        if (!words.is("sp") || !words.number(graph.nodes) || !words.number(declaredArcs) ||
            !words.atEnd())
            return "expected 'p sp <nodes> <arcs>'";
        if (graph.nodes > maxNodes)
            return std::to_string(graph.nodes) + " nodes, more than the " +
                   std::to_string(maxNodes) + " that 32-bit ids allow";
        // The declared count is only a claim, so memory is reserved for no more arcs than the file
        // has room for: 100 in a file of 800 bytes, whatever the line says.
        const std::uint64_t room = file.size() / shortestLine;
        arcList.arcs.reserve(std::min(declaredArcs, room));
        graph.weights.reserve(std::min(declaredArcs, room));
        return {};
    };
    const auto arc = [&](Words& words) -> std::string {
        // Read as 64 bits, so that an id like 5000000000 is reported by value instead of failing
        // as a malformed line.
        std::uint64_t tail = 0;
        std::uint64_t head = 0;
        std::uint64_t weight = 0;
        if (!words.number(tail) || !words.number(head) || !words.number(weight) || !words.atEnd())
            return "expected 'a <tail> <head> <weight>'";
        for (const std::uint64_t node : {tail, head}) {
            if (node < 1 || node > graph.nodes)
                return "node " + std::to_string(node) + " is not in 1.." +
                       std::to_string(graph.nodes);
        }
        if (weight > maxWeight)
            return "weight " + std::to_string(weight) + " is more than " +
                   std::to_string(maxWeight) +
                   ", the most a path may weigh for the searches to sum it exactly";
        // Arcs of no weight make regions where every route is as good as
        // any other, and each search would report a different one.
        if (weight == 0)
            return "weight 0; every arc must weigh at least 1";
        // Checked before the arc is added, so the message names the first line too many. Too few
        // arcs can only be noticed at the end of the file.
        if (arcList.arcs.size() == declaredArcs)
            return "more arcs than the " + std::to_string(declaredArcs) + " of the problem line";
        // The zeros are placeholders for length and travel time, which readDIMACS sets once the
        // positions are known.
        arcList.arcs.push_back(
            {static_cast<std::uint32_t>(tail - 1), static_cast<std::uint32_t>(head - 1), 0, 0});
        graph.weights.push_back(static_cast<std::uint32_t>(weight));
        return {};
    };
    std::uint64_t problemLine = 0;
    if (!readLines(path, "p sp <nodes> <arcs>", "a", "an arc", problem, arc, problemLine, error))
        return false;
    if (arcList.arcs.size() != declaredArcs) {
        error = path + ": " + std::to_string(arcList.arcs.size()) +
                " arcs, but the problem line (line " + std::to_string(problemLine) + ") says " +
                std::to_string(declaredArcs);
        return false;
    }
    return true;
}

bool readPositions(const std::string& path, std::uint64_t nodes,
                   std::vector<Geometry::Point>& positions, std::string& error) {
    // A node at longitude and latitude 0 looks like one never set, so what has been read is
    // tracked separately.
    std::vector<bool> seen;
    const auto problem = [&](Words& words, const MappedFile& file) -> std::string {
        std::uint64_t declared = 0;
        if (!words.is("aux") || !words.is("sp") || !words.is("co") || !words.number(declared) ||
            !words.atEnd())
            return "expected 'p aux sp co <nodes>'";
        if (declared != nodes)
            return std::to_string(declared) + " nodes, but the graph has " + std::to_string(nodes);
        // The file's size bounds what its problem line may make us allocate.
        if (nodes > file.size() / shortestLine)
            return "the file's " + std::to_string(file.size()) + " bytes cannot hold the " +
                   std::to_string(nodes) + " nodes of the graph";
        // Allocated only after the checks above. The record lines then fill in the nodes in
        // whatever order they come.
        positions.assign(nodes, Geometry::Point());
        seen.assign(nodes, false);
        return {};
    };
    const auto node = [&](Words& words) -> std::string {
        std::uint64_t id = 0;
        std::int64_t x = 0;
        std::int64_t y = 0;
        if (!words.number(id) || !words.number(x) || !words.number(y) || !words.atEnd())
            return "expected 'v <id> <x> <y>'";
        if (id < 1 || id > nodes)
            return "node " + std::to_string(id) + " is not in 1.." + std::to_string(nodes);
        if (seen[id - 1])
            return "node " + std::to_string(id) + " has coordinates already";
        // The limits themselves are allowed.
        if (x < -180 * microdegrees || x > 180 * microdegrees || y < -90 * microdegrees ||
            y > 90 * microdegrees)
            return "coordinates " + std::to_string(x) + " " + std::to_string(y) +
                   " are not a longitude and latitude in millionths of a degree";
        seen[id - 1] = true;
        // The file gives longitude first, the point takes latitude first: "v 1 8403653 49006889"
        // becomes latitude 49.006889, longitude 8.403653.
        positions[id - 1] = Geometry::Point(y / microdegrees, x / microdegrees);
        return {};
    };
    std::uint64_t problemLine = 0;
    if (!readLines(path, "p aux sp co <nodes>", "v", "a node", problem, node, problemLine, error))
        return false;
    // Duplicates were refused above, but nodes may still be missing. The first one is named by its
    // id in the file.
    for (std::uint64_t id = 0; id < nodes; ++id) {
        if (!seen[id]) {
            error = path + ": node " + std::to_string(id + 1) + " has no coordinates";
            return false;
        }
    }
    return true;
}

// Whole lines go out in blocks, not one write each.
class BufferedOutput {
public:
    // The output file is only referenced and must outlive this object.
    explicit BufferedOutput(AtomicFile& file) : file(file) { buffer.reserve(capacity); }

    BufferedOutput& operator<<(std::string_view text) {
        buffer.append(text);
        flushIfFull();
        return *this;
    }
    // Does not check whether the buffer is full; that is left to the text that follows each
    // number. 24 characters hold any 64-bit integer with its sign.
    template <typename T> BufferedOutput& number(T value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof(digits), value);
        buffer.append(digits, result.ptr);
        return *this;
    }
    // Must be the last call: it writes what is still buffered, and only then commits the file.
    bool finish() {
        file.write(buffer.data(), buffer.size());
        buffer.clear();
        return file.commit();
    }

private:
    void flushIfFull() {
        // The 256 bytes to spare take a number and the next short text, so the buffer does not
        // outgrow what was reserved.
        if (buffer.size() >= capacity - 256) {
            file.write(buffer.data(), buffer.size());
            buffer.clear();
        }
    }
    static constexpr std::size_t capacity = 1 << 20;
    AtomicFile& file;
    std::string buffer;
};

// Travel times as read, lengths by haversine from the positions. The
// trigonometry is a third of reading a country, so it runs on several cores.
void deriveLengths(Graph::ArcList& arcList, const std::vector<std::uint32_t>& travelTimes) {
    const std::size_t arcs = arcList.arcs.size();
    // Each share changes only its own arcs and merely reads the positions, so the threads need no
    // lock.
    auto derive = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Graph::ArcList::Arc& arc = arcList.arcs[i];
            arc.travelTimeInMs = travelTimes[i];
            // Nodes at one position still count 1 cm apart: no arc weighs nothing.
            arc.lengthInCm = static_cast<std::uint32_t>(
                std::max(1L, std::lround(Geometry::haversineDistanceInCm(
                                 arcList.positions[arc.tail], arcList.positions[arc.head]))));
        }
    };
    const std::size_t minimumPerThread = 1 << 16;
    // At least 65536 arcs for each thread and no more than 8 threads: 200000 arcs ask for 3, a
    // million would allow 15 and are cut to 8.
    Parallel::forEachShare(
        arcs, std::min<std::size_t>({Parallel::defaultThreads(), 8, arcs / minimumPerThread}),
        derive);
}

} // namespace

// "x.gr" gives "x.co". Any other name just gets the ending added, so "x.txt" gives "x.txt.co".
std::string dimacsCoordinatesPath(const std::string& graphPath) {
    const std::string suffix = ".gr";
    if (graphPath.size() >= suffix.size() &&
        graphPath.compare(graphPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return graphPath.substr(0, graphPath.size() - suffix.size()) + ".co";
    return graphPath + ".co";
}

bool readDIMACS(const std::string& graphPath, const std::string& coordinatesPath,
                const DIMACSReadOptions& options, Graph::ArcList& arcList, std::string& error) {
    // Only lengths need a speed, to be turned into times. Written as a negated condition, so that
    // a NaN is refused too, and tested before the files are read.
    if (options.weights == Graph::Metric::Length &&
        !(std::isfinite(options.speedInKmh) && options.speedInKmh > 0)) {
        error = graphPath + ": travel times need a positive speed, not " +
                std::to_string(options.speedInKmh) + " km/h";
        return false;
    }
    // Built separately, so that `arcList` stays as it was when anything fails.
    Graph::ArcList result;
    GraphLines graph;
    // The order matters: readArcs sets graph.nodes, which readPositions takes as the expected
    // count.
    if (!readArcs(graphPath, result, graph, error) ||
        !readPositions(coordinatesPath, graph.nodes, result.positions, error))
        return false;

    if (options.weights == Graph::Metric::TravelTime) {
        deriveLengths(result, graph.weights);
    } else {
        for (std::size_t i = 0; i < result.arcs.size(); ++i) {
            Graph::ArcList::Arc& arc = result.arcs[i];
            const std::uint32_t weight = graph.weights[i];
            arc.lengthInCm = weight;
            // 1 km/h is 1/36 cm per millisecond, hence the factor 36: 100000 cm at 50 km/h take
            // 72000 ms.
            const double time = std::round(weight * 36.0 / options.speedInKmh);
            // Compared before the conversion, as casting a double too large for the integer type
            // is undefined.
            if (time > static_cast<double>(maxWeight)) {
                error = graphPath + ": arc " + std::to_string(i + 1) + " (" +
                        std::to_string(arc.tail + 1) + " to " + std::to_string(arc.head + 1) +
                        ") of " + std::to_string(weight) + " cm takes more than " +
                        std::to_string(maxWeight) + " ms at " + std::to_string(options.speedInKmh) +
                        " km/h";
                return false;
            }
            // A short arc can round to 0, which no arc may weigh: 1 cm at 120 km/h is 0.3 ms and
            // counts as 1.
            arc.travelTimeInMs = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(time));
        }
    }
    arcList = std::move(result);
    return true;
}

bool writeDIMACS(const Graph::RoadGraph& graph, Graph::Metric metric, const std::string& graphPath,
                 const std::string& coordinatesPath, std::string& error) {
    const ArrayView<std::uint32_t> weights = graph.weights(metric);
    {
        // The inner block ends the work on the graph file before the coordinates file is begun; if
        // it fails, the coordinates are not written at all.
        AtomicFile file(graphPath);
        BufferedOutput out(file);
        out << "c Road graph written by Orvane; weights: " << Graph::metricName(metric) << "\n";
        out << "p sp ";
        out.number(graph.numNodes()) << " ";
        out.number(graph.numArcs()) << "\n";
        for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
            for (std::uint32_t arc = graph.firstOut(node); arc < graph.endOut(node); ++arc) {
                out << "a ";
                // Back to ids from 1, for tail and head alike.
                out.number(node + 1) << " ";
                out.number(graph.head(arc) + 1) << " ";
                out.number(weights[arc]) << "\n";
            }
        }
        if (!out.finish()) {
            error = file.error();
            return false;
        }
    }
    AtomicFile file(coordinatesPath);
    BufferedOutput out(file);
    out << "c Node positions written by Orvane: longitude and latitude in millionths of a "
           "degree\n";
    out << "p aux sp co ";
    out.number(graph.numNodes()) << "\n";
    for (std::uint32_t node = 0; node < graph.numNodes(); ++node) {
        const Geometry::Point& position = graph.position(node);
        out << "v ";
        out.number(node + 1) << " ";
        // Longitude goes first, as readPositions expects. Rounding matters, since a product can
        // fall just short of a whole number: 8403652.9999 must give 8403653, not 8403652.
        out.number(std::lround(position.longitude * microdegrees)) << " ";
        out.number(std::lround(position.latitude * microdegrees)) << "\n";
    }
    if (!out.finish()) {
        error = file.error();
        return false;
    }
    return true;
}

} // namespace Import
