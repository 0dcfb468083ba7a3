#pragma once

#include "Import/OSMImport.h"

#include <string>

namespace Import {

// Shows an import's progress as one line that rewrites itself, on standard
// error and only when that is a terminal: a pipe or a log file gets nothing.
//
//     ProgressLine line("monaco.osm.pbf");
//     options.progress = [&line](const OSMImportProgress& progress) { line.update(progress); };
class ProgressLine {
public:
    explicit ProgressLine(std::string fileName);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(const OSMImportProgress& progress);
    // Clears the line, so that the next output starts on an empty one.
    void finish();

private:
    std::string fileName;
    bool terminal;
    bool shown = false;
    int lastPass = 0;
    int lastPercent = -1;
};

} // namespace Import
