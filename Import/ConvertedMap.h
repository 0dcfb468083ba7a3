#pragma once

#include "Import/RoadGraphLoader.h"

#include <string>

namespace Import {

// An OpenStreetMap or DIMACS map that a server is given directly is
// converted once into a graph file and mapped from there at later starts,
// as fast as a graph file given directly; whatever the server adds to that
// file (hierarchies, landmarks) stays with it. The graph file records what it
// was converted from: each input file's size, modification time and a hash
// of its bytes, the options that shape the graph, and the converting program
// (an importer that changed may build another graph from the same map). It is
// reused while all of that is unchanged, and converted again otherwise.

// Where the conversion of `mapPath` is kept: beside it ("<map>.graph"), or,
// with a `cacheFolder`, in it, named after the map and a hash of the map's
// absolute path (two maps of one name in different folders do not meet).
std::string convertedGraphPath(const std::string& mapPath, const std::string& cacheFolder);

// What a conversion of `mapPath` with `options` depends on, as the text the
// graph file records. False with the reason (naming the file) when an input
// cannot be read.
bool describeMapSource(const std::string& mapPath, const LoadOptions& options,
                       std::string& description, std::string& error);

struct ConvertedMapLoad {
    // The graph file, whether reused, written now or (see `kept`) not at all.
    std::string graphFile;
    // Mapped from a conversion of an earlier start.
    bool reused = false;
    // Converted now and kept in `graphFile`; false with `notKept` saying why
    // (the graph is then served from memory, converted again at every start).
    bool kept = false;
    std::string notKept;
    // Why an earlier conversion was not reused (empty when there was none).
    std::string stale;
};

// Loads the OpenStreetMap or DIMACS map `mapPath` through its converted graph
// file (see convertedGraphPath): maps it when it records this very source,
// else imports the map and writes the graph file atomically before mapping
// it. `loaded.kind` stays the map's kind; `loaded.file` is set whenever the
// graph comes from a graph file, and `loaded.build` holds the import's
// figures either way. On failure (the map cannot be imported) returns false
// with the reason in `error`.
bool loadConvertedMap(const std::string& mapPath, const LoadOptions& options,
                      const std::string& cacheFolder, LoadedRoadGraph& loaded,
                      ConvertedMapLoad& how, std::string& error);

} // namespace Import
