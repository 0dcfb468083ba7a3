#pragma once
// One GET to a server on 127.0.0.1, for the benchmark clients.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace LoopbackGet {

// The whole answer to GET `target` with "Connection: close"; `fail(why)`
// (which must not return) on any error or after `timeoutSeconds` of silence.
template <typename Fail>
std::string exchange(int port, const std::string& target, Fail fail, int timeoutSeconds = 60) {
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    if (connection < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{timeoutSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("cannot connect to 127.0.0.1:" + std::to_string(port));
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        fail("cannot send to port " + std::to_string(port));
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got < 0)
            fail("no answer (or a time-out) from port " + std::to_string(port) + " for " + target);
        if (got == 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(connection);
    return answer;
}

} // namespace LoopbackGet
