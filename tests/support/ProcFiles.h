#pragma once

#include <string>
#include <vector>

namespace Testing {

// What tests learn about a process from /proc. Each reads the files afresh;
// a process that is gone reads as empty, '?' or -1.

// The names in /proc/<pid>/<folder> (no "." or "..").
std::vector<std::string> procEntries(int pid, const std::string& folder);

// The process ids whose parent is `pid`.
std::vector<int> childrenOf(int pid);

// Each open descriptor as "<number> -> <what it refers to>".
std::vector<std::string> openDescriptors(int pid);

// The descriptors (as openDescriptors gives them) that are TCP connections,
// not listening sockets: a connection a client has closed stays one until
// the process closes its end.
std::vector<std::string> openConnections(int pid);

// State letter ('R', 'S', 'T', 'Z', ...) and, when asked, the parent.
char stateOf(int pid, int* parent = nullptr);

// VmRSS in KiB.
long residentKiB(int pid);

} // namespace Testing
