/*
 * Reads the state of a process from Linux's /proc text files and links, keeping nothing between
 * calls. procEntries lists a folder and is the base for childrenOf and openDescriptors;
 * openConnections then joins the descriptors with the kernel's TCP tables by socket inode. A file
 * that cannot be opened simply yields no lines, which is how a vanished process turns into an
 * empty or default result.
 */
#include "ProcFiles.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace Testing {

namespace {

std::string procPath(int pid) {
    return "/proc/" + std::to_string(pid);
}

} // namespace

std::vector<std::string> procEntries(int pid, const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir((procPath(pid) + "/" + folder).c_str());
    if (directory == nullptr)
        return names;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(directory);
    return names;
}

std::vector<int> childrenOf(int pid) {
    std::vector<int> children;
    // Children are listed per thread of the parent.
    for (const std::string& task : procEntries(pid, "task")) {
        std::ifstream list(procPath(pid) + "/task/" + task + "/children");
        int child;
        while (list >> child)
            children.push_back(child);
    }
    return children;
}

std::vector<std::string> openDescriptors(int pid) {
    std::vector<std::string> descriptors;
    for (const std::string& fd : procEntries(pid, "fd")) {
        char target[256] = "";
        // readlink writes no terminating zero, so the string is built from the returned length. If
        // the link cannot be read, for instance because the descriptor was closed after the
        // listing, the entry ends after the arrow.
        const ssize_t length =
            readlink((procPath(pid) + "/fd/" + fd).c_str(), target, sizeof(target) - 1);
        descriptors.push_back(fd + " -> " +
                              (length > 0 ? std::string(target, static_cast<size_t>(length)) : ""));
    }
    return descriptors;
}

std::vector<std::string> openConnections(int pid) {
    // /proc/<pid>/net/tcp{,6}: "sl local remote st ... uid timeout inode ...",
    // state 0A is LISTEN.
    std::set<std::string> connected;
    // These tables cover the whole network namespace, not just this process, so the inodes found
    // here still have to be matched with its own descriptors.
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream lines(procPath(pid) + table);
        std::string line;
        // The first line holds the column headings.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                    uid >> timeout >> inode &&
                state != "0A")
                connected.insert("socket:[" + inode + "]");
        }
    }
    std::vector<std::string> connections;
    for (const std::string& descriptor : openDescriptors(pid)) {
        const size_t arrow = descriptor.find(" -> ");
        // The 4 skips " -> ": "7 -> socket:[123]" is looked up as "socket:[123]".
        if (arrow != std::string::npos && connected.count(descriptor.substr(arrow + 4)))
            connections.push_back(descriptor);
    }
    return connections;
}

char stateOf(int pid, int* parent) {
    std::ifstream stat(procPath(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself hold spaces and ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return '?';
    // Skips ") " after the name: "42 (a b) S 1" leaves "S 1", so state 'S' and parent 1.
    std::istringstream rest(line.substr(close + 2));
    char state = '?';
    int ppid = 0;
    rest >> state >> ppid;
    if (parent != nullptr)
        *parent = ppid;
    return state;
}

// atol skips the blanks after the label and stops at the unit, so "VmRSS:  5120 kB" gives 5120. A
// zombie has no such line and gives -1.
long residentKiB(int pid) {
    std::ifstream status(procPath(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace Testing
