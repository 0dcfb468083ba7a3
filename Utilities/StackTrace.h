#pragma once

#include <cstddef>
#include <ostream>

// Writes the calling thread's stack, innermost frame (this function's own)
// first, with demangled function names: a header with the time of day, then
// one line per frame of at most maxFrames.
void printStackTrace(std::ostream& out, unsigned long maxFrames);

// Writes the line of one frame text of the form module(function+offset)
// [address]. The text is cut in place while it is parsed; the demangling
// buffer (malloc'ed) may be enlarged and is handed back for the next frame.
void printStackFrame(std::ostream& out, char* frameText, char*& nameBuffer,
                     std::size_t& nameBufferSize);
