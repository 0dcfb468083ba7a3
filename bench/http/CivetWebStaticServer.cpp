// CivetWeb's own static file handler over a folder, with the settings our
// adapter (Server/MongooseCivetWeb.cpp) gives the library: the yardstick for
// our file path, which answers through the servlet callback instead.
//
//   CivetWebStaticServer --port P --root DIR
//
// Serves 127.0.0.1:P until standard input ends. In the product only the
// adapter includes civetweb.h; this program exists to measure the library
// itself, so it does too.
#include "bench/http/BenchCommon.h"

#include <civetweb.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const Bench::Options options(argc, argv, {"-port", "-root"});
    const std::string ports =
        "127.0.0.1:" + std::to_string(static_cast<int>(options.number("-port", 8080)));
    const std::string root = options.text("-root", ".");
    const char* settings[] = {
        "listening_ports",   ports.c_str(), "document_root",    root.c_str(), "num_threads", "10",
        "enable_keep_alive", "no",          "max_request_size", "16384",      nullptr};

    mg_init_library(0);
    mg_callbacks callbacks{};
    mg_context* context = mg_start(&callbacks, nullptr, settings);
    if (context == nullptr) {
        std::cerr << "CivetWeb did not start on " << ports << std::endl;
        return 1;
    }
    std::cout << "READY civetweb " << mg_version() << " on " << ports << std::endl;

    for (char byte;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    mg_stop(context);
    mg_exit_library();
    return 0;
}
