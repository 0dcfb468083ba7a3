/*
 * Turns import progress into a percentage on standard error, written anew only when the percentage
 * or the pass has changed. update remembers what it last showed; finish, which the destructor also
 * runs, erases the line and resets that memory.
 */
#include "Import/ProgressLine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace Import {

namespace {

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, hence the loop; on an error the rest is dropped
        // silently.
        const ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

ProgressLine::ProgressLine(std::string fileName)
    : fileName(std::move(fileName)), terminal(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::update(const OSMImportProgress& progress) {
    if (!terminal)
        return;
    // A file size of 0 shows as 0%, and the cap holds the line at 100 if more bytes are reported
    // than the size.
    const int percent = progress.fileSize == 0
                            ? 0
                            : static_cast<int>(std::min<std::uint64_t>(
                                  100, progress.bytesRead * 100 / progress.fileSize));
    if (progress.pass == lastPass && percent == lastPercent)
        return;
    lastPass = progress.pass;
    lastPercent = percent;
    char text[64];
    if (progress.passes == 1)
        std::snprintf(text, sizeof text, " %3d%%", percent);
    else
        std::snprintf(text, sizeof text, " %3d%% (%s, pass %d of %d)", percent,
                      progress.pass == 1 ? "ways" : "nodes", progress.pass, progress.passes);
    // Carriage return, then erase to the end of the line.
    writeAll("\r\33[KImporting " + fileName + text);
    shown = true;
}

void ProgressLine::finish() {
    if (shown)
        writeAll("\r\33[K");
    shown = false;
    lastPass = 0;
    lastPercent = -1;
}

} // namespace Import
