// The request path from cleaning to the file answer. The cleaned path never
// holds a ".." segment or a doubled separator and is stable under a second
// cleaning; served through the real dispatch (HTTPServer::Process on a
// memory connection), an answer is either the 404 sentence or exactly the
// bytes of one file inside the document root, never a byte of the file
// placed beside the root, and a path naming a root file lexically is served.
//
// The document root has a fixed place, so that seeds can name absolute
// paths into and out of it. It holds no symbolic links: a link inside the
// root is the operator's content and is served wherever it points.
#include "FuzzCheck.h"

#include "Server/HTTPServer.h"
#include "Server/Mongoose.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string base = "/tmp/orvane-fuzz-request-path";
const std::string root = base + "/root";

// Relative path to contents; every file says where it lies.
std::map<std::string, std::string> insideFiles;

void writeFile(const std::string& path, const std::string& contents) {
    // Written aside and renamed, so that parallel runs never see half a file.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::ofstream(temporary, std::ios::binary) << contents;
    std::rename(temporary.c_str(), path.c_str());
}

void createTree() {
    for (const std::string& directory :
         {base, root, root + "/sub", root + "/sub/deeper", base + "/rootsibling"})
        mkdir(directory.c_str(), 0755);
    for (const std::string& relative :
         {std::string("index.html"), std::string("a.txt"), std::string("style.css"),
          std::string("sub/b.html"), std::string("sub/deeper/c.js"), std::string("dots..name.txt"),
          std::string("space name.png")}) {
        insideFiles[relative] = "inside:" + relative;
        writeFile(root + "/" + relative, insideFiles[relative]);
    }
    writeFile(base + "/secret.txt", "outside:secret");
    writeFile(base + "/rootsibling/d.txt", "outside:sibling");
}

std::string contentType(const std::string& path) {
    static const std::map<std::string, std::string> types = {{"txt", "text/plain"},
                                                             {"html", "text/html"},
                                                             {"png", "image/png"},
                                                             {"jpg", "image/jpeg"},
                                                             {"js", "application/x-javascript"},
                                                             {"css", "text/css"}};
    const size_t dot = path.rfind('.');
    const auto type = types.find(dot == std::string::npos ? "" : path.substr(dot + 1));
    return type == types.end() ? "text/plain" : type->second;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts(1);
    for (const char c : path) {
        if (isSeparator(c)) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

Orvane::HTTPServer* server = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    createTree();
    // The server logs every request on standard output; libFuzzer reports on
    // standard error.
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    server = new Orvane::HTTPServer(false);
    server->SetRootDirectory(root);
    return 0;
}

// Input: the decoded request path; it reaches the server as a C string that
// starts with "/".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string decoded(reinterpret_cast<const char*>(data), size);
    decoded = decoded.substr(0, decoded.find('\0'));
    if (decoded.empty() || decoded[0] != '/')
        decoded.insert(0, "/");

    const std::string path = Mongoose::normalizePath(decoded);
    const std::string detail =
        "decoded \"" + Fuzz::show(decoded) + "\" cleaned \"" + Fuzz::show(path) + "\"";
    FUZZ_REQUIRE(!path.empty() && path[0] == '/', detail);
    FUZZ_REQUIRE(path.size() <= decoded.size(), detail);
    for (size_t i = 1; i < path.size(); ++i)
        FUZZ_REQUIRE(!(isSeparator(path[i - 1]) && isSeparator(path[i])), detail);
    for (const std::string& segment : segments(path))
        FUZZ_REQUIRE(segment != "..", detail);
    FUZZ_REQUIRE(Mongoose::normalizePath(path) == path, detail);

    Mongoose::MemoryConnection connection;
    Mongoose::mg_request_info info;
    info.uri = path.c_str();
    server->Process(connection.get(), &info);
    const std::string& answer = connection.contents();

    const std::string found = "HTTP/1.1 200 OK\r\nContent-Type: ";
    const std::string missing =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nThe file ";
    const std::string relative = path.size() == 1 ? "index.html" : path.substr(1);
    const auto named = insideFiles.find(relative);
    const std::string answerDetail = detail + " answer \"" + Fuzz::show(answer) + "\"";

    if (answer.compare(0, found.size(), found) == 0) {
        const size_t bodyStart = answer.find("\r\n\r\n");
        FUZZ_REQUIRE(bodyStart != std::string::npos, answerDetail);
        const std::string body = answer.substr(bodyStart + 4);
        // Never the file beside the root, nor any other: only root files.
        bool known = false;
        for (const auto& file : insideFiles)
            known = known || file.second == body;
        FUZZ_REQUIRE(known, answerDetail);
    } else {
        FUZZ_REQUIRE(answer.compare(0, missing.size(), missing) == 0, answerDetail);
        FUZZ_REQUIRE(named == insideFiles.end(), answerDetail);
    }
    if (named != insideFiles.end()) {
        FUZZ_REQUIRE(answer == found + contentType(relative) + "\r\n\r\n" + named->second,
                     answerDetail);
    }
    return 0;
}
