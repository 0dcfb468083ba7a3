// Binds the library contract of Mongoose.h to CivetWeb.
#include "Server/Mongoose.h"

#include <civetweb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Mongoose {

struct mg_context {
    ::mg_context* civet = nullptr;
    mg_callback_t callback = nullptr;
    void* userData = nullptr;
    // 0: a request body may take as long as its client sends.
    long bodyTimeoutMs = 0;
    // The listening ports, read once at the start: a forked child must not
    // call into the library to learn them.
    int ports[16] = {};
    int portCount = 0;
};

struct mg_connection {
    ::mg_connection* civet = nullptr;
    std::string* memory = nullptr; // set for a MemoryConnection
    // The connection's socket: -2 until looked for, -1 when not found.
    int socket = -2;
    // Not found because the client reset the connection before it was
    // looked for: such a socket has no peer any more.
    bool reset = false;
    // The size of the descriptor table when the socket was looked for; -1
    // when unknown.
    int tableSize = -1;
    bool failed = false;
    // Set once the body announced by the head's Content-Length is out.
    std::atomic<int>* whole = nullptr;
    int wholeValue = 0;
    // Body bytes still to come; -1 before the head, or without a length.
    long long bodyLeft = -1;
    bool headSeen = false;
    // A SocketConnection's: how long a write may wait for the client.
    int writeTimeoutMs = 0;
};

MemoryConnection::MemoryConnection() : connection(new mg_connection{nullptr, &written}) {}

MemoryConnection::~MemoryConnection() {
    delete connection;
}

SocketConnection::SocketConnection(int socket, int timeoutMs) : connection(new mg_connection) {
    connection->socket = socket;
    connection->writeTimeoutMs = timeoutMs;
}

SocketConnection::~SocketConnection() {
    delete connection;
}

namespace {

mg_context* contextOf(const ::mg_connection* connection) {
    if (connection == nullptr)
        return nullptr;
    return static_cast<mg_context*>(mg_get_user_data(mg_get_context(connection)));
}

// Nothing below allocates: it also runs in a freshly forked child, where
// an allocator lock held by another thread of the parent may never be freed.

// The address text CivetWeb gives a peer, and the port, of one end of a
// socket: `name` is getsockname for its own end, getpeername for the peer's.
bool describeEnd(int fd, int (*name)(int, sockaddr*, socklen_t*), char (&text)[INET6_ADDRSTRLEN],
                 int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    text[0] = '\0';
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
        port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    return true;
}

// The size of the descriptor table of `process` (0: this one), from its
// /proc status ("FDSize:"): no descriptor is at or above it. -1 when it
// cannot be read.
int descriptorTableSize(pid_t process) {
    char path[32] = "/proc/self/status";
    if (process > 0)
        std::snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(process));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[8192];
    std::size_t used = 0;
    while (used < sizeof(text) - 1) {
        const ssize_t got = read(file, text + used, sizeof(text) - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    close(file);
    text[used] = '\0';
    const char* field = std::strstr(text, "\nFDSize:");
    if (field == nullptr)
        return -1;
    char* end = nullptr;
    const long size = std::strtol(field + 8, &end, 10);
    return end != field + 8 && size > 0 && size <= (1L << 30) ? static_cast<int>(size) : -1;
}

// An upper bound of the descriptor numbers of `process` (0: this one): its
// table size, else the limit of open files. `exact` tells which.
int descriptorBound(pid_t process, bool& exact) {
    int size = descriptorTableSize(process);
    if (size < 0 && process > 0)
        size = descriptorTableSize(0);
    exact = size > 0;
    if (size > 0)
        return size;
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
               ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
               : 1 << 20;
}

// Calls `visit(fd)` for every open descriptor below `bound`; the visitors'
// socket calls fail on those that are no sockets. A forked child runs this:
// one poll per 256 numbers finds the open ones, where listing /proc/self/fd
// would cost a directory entry per descriptor in the child, and their
// removal when it is reaped.
template <typename Visit> void forEachDescriptor(int bound, Visit visit) {
    pollfd entries[256];
    for (int first = 0; first < bound; first += 256) {
        const int count = std::min(256, bound - first);
        for (int i = 0; i < count; ++i)
            entries[i] = {first + i, 0, 0};
        int ready;
        while ((ready = poll(entries, static_cast<nfds_t>(count), 0)) < 0 && errno == EINTR) {
        }
        if (ready < 0)
            return;
        for (int i = 0; i < count; ++i)
            if ((entries[i].revents & POLLNVAL) == 0)
                visit(entries[i].fd);
    }
}

int localPortOf(int fd) {
    char text[INET6_ADDRSTRLEN];
    int port = -1;
    return describeEnd(fd, getsockname, text, port) ? port : -1;
}

// CivetWeb does not hand out a connection's socket. It is the one socket of
// the process whose peer is the request's client and whose local port is
// the one the request came in on: that pair names one TCP connection. The
// library keeps it open until the request has been answered, so the number
// found stays valid while the callback runs.
int socketOf(mg_connection* connection) {
    if (connection == nullptr || connection->memory != nullptr)
        return -1;
    if (connection->civet == nullptr)
        return connection->socket >= 0 ? connection->socket : -1;
    if (connection->socket != -2)
        return connection->socket;
    connection->socket = -1;
    const ::mg_request_info* request = mg_get_request_info(connection->civet);
    if (request == nullptr)
        return -1;
    bool exact = false;
    const int bound = descriptorBound(0, exact);
    if (exact)
        connection->tableSize = bound;
    bool unconnected = false;
    forEachDescriptor(bound, [&](int fd) {
        if (connection->socket >= 0)
            return;
        char text[INET6_ADDRSTRLEN];
        int port = -1;
        errno = 0;
        if (!describeEnd(fd, getpeername, text, port)) {
            // A reset connection's socket has lost its peer (ENOTCONN) but
            // keeps its local port; listeners have no peer either.
            int listening = 0;
            socklen_t length = sizeof(listening);
            if (errno == ENOTCONN && localPortOf(fd) == request->server_port &&
                getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
                listening == 0)
                unconnected = true;
            return;
        }
        if (std::strcmp(text, request->remote_addr) == 0 && port == request->remote_port &&
            localPortOf(fd) == request->server_port)
            connection->socket = fd;
    });
    // The library holds the request's socket open while the callback runs:
    // when no socket has its client as peer, it is one of those that lost
    // their peer to a reset.
    connection->reset = connection->socket < 0 && unconnected;
    return connection->socket;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Fills the contract's request record from CivetWeb's; `path` keeps the
// cleaned path alive while the callback runs.
mg_request_info describe(const ::mg_request_info* civet, const mg_context& context,
                         std::string& path) {
    mg_request_info info;
    info.user_data = context.userData;
    if (civet == nullptr)
        return info;
    if (civet->local_uri_raw != nullptr)
        path = normalizePath(civet->local_uri_raw);
    info.request_method = orEmpty(civet->request_method);
    info.uri = path.c_str();
    info.http_version = orEmpty(civet->http_version);
    info.query_string = civet->query_string;
    info.remote_ip = ipv4ToNumber(civet->remote_addr);
    info.remote_port = civet->remote_port;
    return info;
}

// No servlet reads a body, but CivetWeb reads what is left of one before it
// closes, for as long as the client sends; a body that trickles would hold
// the worker without end. It is read here, within `timeoutMs` from the end
// of the head (plus at most one read's time-out); false when it took longer.
bool discardBody(mg_connection& connection, const ::mg_request_info& request, long timeoutMs) {
    bool chunked = false;
    for (int i = 0; i < request.num_headers; ++i)
        if (strcasecmp(request.http_headers[i].name, "Transfer-Encoding") == 0)
            chunked = true;
    if (request.content_length <= 0 && !chunked)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = socketOf(&connection);
    char buffer[16384];
    for (;;) {
        // CivetWeb reads until it has as many bytes as asked for: ask only
        // for what has arrived, or for one byte, so each read returns soon.
        int arrived = 0;
        if (fd < 0 || ioctl(fd, FIONREAD, &arrived) != 0)
            arrived = 0;
        const int wanted = std::max(1, std::min(arrived, static_cast<int>(sizeof(buffer))));
        const int got = ::mg_read(connection.civet, buffer, static_cast<size_t>(wanted));
        if (got <= 0)
            return got == 0;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
}

int beginRequest(::mg_connection* civetConnection) {
    mg_context* context = contextOf(civetConnection);
    const ::mg_request_info* civet = mg_get_request_info(civetConnection);
    // A target that is not a path on this server (an absolute URI naming
    // another host) is rejected the way the library rejects bad requests:
    // the connection closes without an answer.
    if (context == nullptr || civet == nullptr || civet->local_uri_raw == nullptr ||
        civet->local_uri_raw[0] != '/')
        return 1;
    std::string path;
    mg_request_info info = describe(civet, *context, path);
    mg_connection connection{civetConnection, nullptr};
    if (context->bodyTimeoutMs > 0 && !discardBody(connection, *civet, context->bodyTimeoutMs)) {
        mg_reset(&connection);
        return 1;
    }
    context->callback(MG_NEW_REQUEST, &connection, &info);
    // Whatever the callback wrote is the answer; CivetWeb must add nothing.
    return 1;
}

int httpError(::mg_connection* civetConnection, int status, const char*) {
    mg_context* context = contextOf(civetConnection);
    if (context == nullptr)
        return 0;
    // The request may not have been parsed (a head over the size limit, a
    // broken request line): its texts are not to be read, only the status
    // and the peer, which are known from the start.
    mg_request_info info;
    info.user_data = context->userData;
    info.status_code = status;
    if (const ::mg_request_info* civet = mg_get_request_info(civetConnection)) {
        info.remote_ip = ipv4ToNumber(civet->remote_addr);
        info.remote_port = civet->remote_port;
    }
    mg_connection connection{civetConnection, nullptr};
    // Handled (non-null): CivetWeb writes nothing and closes the connection.
    return context->callback(MG_HTTP_ERROR, &connection, &info) != nullptr ? 0 : 1;
}

int logMessage(const ::mg_connection* civetConnection, const char* message) {
    mg_context* context = contextOf(civetConnection);
    // Messages without a connection come from start-up; mg_start reports
    // those through its error text instead.
    if (context == nullptr)
        return 1;
    mg_request_info info;
    info.user_data = context->userData;
    info.log_message = message;
    return context->callback(MG_EVENT_LOG, nullptr, &info) != nullptr ? 1 : 0;
}

// Called once the listeners exist and before the first request is served.
void readPorts(const ::mg_context* civet) {
    auto* context = static_cast<mg_context*>(mg_get_user_data(civet));
    mg_server_port ports[16];
    const int count = mg_get_server_ports(civet, 16, ports);
    for (int i = 0; i < count; ++i)
        context->ports[context->portCount++] = ports[i].port;
}

// Counts a block about to be written towards the length the head
// announced; true when it completes the body.
bool countTowardsWhole(mg_connection& connection, const char* data, size_t length) {
    if (!connection.headSeen) {
        connection.headSeen = true;
        const char* end = static_cast<const char*>(memmem(data, length, "\r\n\r\n", 4));
        if (end == nullptr)
            return false;
        static const char name[] = "\r\ncontent-length:";
        for (const char* line = data; line < end; ++line) {
            if (static_cast<size_t>(end - line) < sizeof(name) - 1 ||
                strncasecmp(line, name, sizeof(name) - 1) != 0)
                continue;
            char* after = nullptr;
            const long long announced = std::strtoll(line + sizeof(name) - 1, &after, 10);
            if (after != line + sizeof(name) - 1 && announced >= 0)
                connection.bodyLeft = announced - (data + length - (end + 4));
            break;
        }
        return connection.bodyLeft == 0;
    }
    if (connection.bodyLeft <= 0)
        return false;
    connection.bodyLeft -= static_cast<long long>(length);
    return connection.bodyLeft == 0;
}

// Sends the whole block on a socket of a SocketConnection, waiting for
// room at most `timeoutMs` (0: no limit) from the start of the call: the
// library's sockets are non-blocking, and the flag is shared with the
// worker that holds the same socket. The bytes sent.
size_t sendAll(int fd, const char* data, size_t length, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t wrote = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return sent;
        int waitMs = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return sent;
            waitMs = static_cast<int>(left.count()) + 1;
        }
        pollfd room{fd, POLLOUT, 0};
        const int ready = poll(&room, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return sent;
        if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (room.revents & POLLOUT) == 0)
            return sent;
    }
    return sent;
}

// Why listening on `spec` ("8080", "127.0.0.1:8080" or "[::1]:8080") fails,
// found by trying it the way the library does; empty when it does not fail
// now.
std::string listeningFailure(const std::string& spec) {
    std::string host;
    std::string port = spec;
    if (!spec.empty() && spec[0] == '[') {
        const size_t close = spec.find("]:");
        if (close == std::string::npos)
            return "'" + spec + "' is not an address and port";
        host = spec.substr(1, close - 1);
        port = spec.substr(close + 2);
    } else if (const size_t colon = spec.rfind(':'); colon != std::string::npos) {
        host = spec.substr(0, colon);
        port = spec.substr(colon + 1);
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || errno != 0 || number < 0 || number > 65535)
        return "'" + port + "' is not a port number from 0 to 65535";
    sockaddr_storage address{};
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (host.empty() || inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(number));
        length = sizeof(v4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(number));
        length = sizeof(v6);
    } else {
        return "'" + host + "' is not an IPv4 or IPv6 address";
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return spec + ": " + std::strerror(errno);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    std::string reason;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0)
        reason = spec + ": " + std::strerror(errno);
    close(fd);
    return reason;
}

} // namespace

mg_context* mg_start(mg_callback_t callback, void* user_data, const char** options,
                     std::string* error) {
    auto* context = new mg_context;
    context->callback = callback;
    context->userData = user_data;

    // CivetWeb's defaults differ from the contract in the number of workers;
    // keep-alive off and the 16 KiB head limit are stated for clarity. A
    // burst of connections waits in the kernel's queue and CivetWeb's rather
    // than being refused.
    std::vector<const char*> civetOptions;
    for (const char** option = options; option != nullptr && option[0] != nullptr; option += 2)
        if (std::strcmp(option[0], "body_timeout_ms") == 0)
            context->bodyTimeoutMs = std::atol(option[1]);
    const auto given = [options](const char* name) {
        for (const char** option = options; option != nullptr && option[0] != nullptr; option += 2)
            if (std::strcmp(option[0], name) == 0)
                return true;
        return false;
    };
    for (const char** option = options; option != nullptr && option[0] != nullptr; option += 2) {
        if (std::strcmp(option[0], "body_timeout_ms") == 0)
            continue;
        civetOptions.push_back(option[0]);
        civetOptions.push_back(option[1]);
    }
    static const char* const defaults[][2] = {
        {"num_threads", "10"},       {"request_timeout_ms", "30000"},
        {"enable_keep_alive", "no"}, {"max_request_size", "16384"},
        {"listen_backlog", "4096"},  {"connection_queue", "1024"}};
    for (const auto& option : defaults) {
        if (given(option[0]))
            continue;
        civetOptions.push_back(option[0]);
        civetOptions.push_back(option[1]);
    }
    civetOptions.push_back(nullptr);

    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof(callbacks));
    callbacks.begin_request = beginRequest;
    callbacks.http_error = httpError;
    callbacks.log_message = logMessage;
    callbacks.init_context = readPorts;

    mg_init_data init;
    std::memset(&init, 0, sizeof(init));
    init.callbacks = &callbacks;
    init.user_data = context;
    init.configuration_options = civetOptions.data();

    char errorText[256] = "";
    unsigned errorCode = 0;
    mg_error_data errorData;
    std::memset(&errorData, 0, sizeof(errorData));
    errorData.code = &errorCode;
    errorData.text = errorText;
    errorData.text_buffer_size = sizeof(errorText);

    context->civet = mg_start2(&init, &errorData);
    if (context->civet == nullptr) {
        // CivetWeb says only that it could not set up its ports, not why.
        std::string reason;
        for (const char** option = options; option != nullptr && option[0] != nullptr; option += 2)
            if (std::strcmp(option[0], "listening_ports") == 0 && reason.empty())
                reason = listeningFailure(option[1]);
        if (reason.empty())
            reason = errorText[0] != '\0' ? errorText : "unknown error";
        if (error != nullptr)
            *error = reason;
        delete context;
        return nullptr;
    }

    return context;
}

void mg_stop(mg_context* context) {
    if (context == nullptr)
        return;
    ::mg_stop(context->civet);
    delete context;
}

int mg_printf(mg_connection* connection, const char* format, ...) {
    char small[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof(small), format, arguments);
    va_end(arguments);
    int written = 0;
    if (length < 0) {
        written = 0;
    } else if (static_cast<size_t>(length) < sizeof(small)) {
        written = mg_write(connection, small, length);
    } else {
        std::vector<char> large(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        written = mg_write(connection, large.data(), length);
    }
    va_end(copy);
    return written;
}

int mg_write(mg_connection* connection, const void* data, size_t length) {
    if (connection == nullptr)
        return -1;
    if (connection->memory != nullptr) {
        connection->memory->append(static_cast<const char*>(data), length);
        return static_cast<int>(length);
    }
    const bool overSocket = connection->civet == nullptr && connection->socket >= 0;
    if ((connection->civet == nullptr && !overSocket) || connection->failed)
        return -1;
    // The answer counts as whole from its last write on: once the client
    // has its last byte, the run must be over for anyone who asks.
    const bool completes = connection->whole != nullptr &&
                           countTowardsWhole(*connection, static_cast<const char*>(data), length);
    if (completes)
        connection->whole->store(connection->wholeValue);
    const int written =
        overSocket ? static_cast<int>(sendAll(connection->socket, static_cast<const char*>(data),
                                              length, connection->writeTimeoutMs))
                   : ::mg_write(connection->civet, data, length);
    if (written < 0 || static_cast<size_t>(written) != length) {
        connection->failed = true;
        if (completes)
            connection->whole->store(0);
    }
    return written;
}

void mg_mark_when_whole(mg_connection* connection, std::atomic<int>* flag, int value) {
    if (connection == nullptr)
        return;
    connection->whole = flag;
    connection->wholeValue = value;
}

bool mg_failed(const mg_connection* connection) {
    return connection != nullptr && connection->failed;
}

void mg_reset(mg_connection* connection) {
    if (connection == nullptr || connection->memory != nullptr)
        return;
    connection->failed = true;
    const int fd = socketOf(connection);
    if (fd < 0)
        return;
    // Closing with a zero linger time sends a reset. The number is not
    // closed but pointed at an unconnected socket in one step, so CivetWeb's
    // own later close cannot hit a descriptor that another thread has
    // opened meanwhile, and whatever it still reads or writes fails at once.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    const int placeholder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (placeholder < 0) {
        shutdown(fd, SHUT_RDWR);
        return;
    }
    dup2(placeholder, fd);
    close(placeholder);
}

bool mg_client_gone(mg_connection* connection) {
    const int fd = socketOf(connection);
    if (fd < 0)
        return connection != nullptr && connection->reset;
    pollfd client{fd, POLLRDHUP, 0};
    return poll(&client, 1, 0) > 0 && (client.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int mg_socket(mg_connection* connection) {
    return socketOf(connection);
}

void mg_finish(mg_connection* connection) {
    const int fd = socketOf(connection);
    if (fd >= 0)
        shutdown(fd, SHUT_WR);
}

int mg_wait(mg_connection* connection, int fd, int timeoutMs) {
    if (socketOf(connection) < 0 && connection != nullptr && connection->reset)
        return 2;
    pollfd waiting[2] = {{fd, POLLIN, 0}, {socketOf(connection), POLLRDHUP, 0}};
    const nfds_t count = waiting[1].fd >= 0 ? 2 : 1;
    int ready;
    while ((ready = poll(waiting, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0)
        return 0;
    if (waiting[0].revents != 0)
        return 1;
    return 2;
}

long long mg_bytes_sent(mg_connection* connection) {
    const int fd = socketOf(connection);
    if (fd < 0)
        return -1;
    // Acknowledged bytes and those still queued add up to every byte ever
    // written to the socket, whichever process wrote them.
    tcp_info info{};
    socklen_t length = sizeof(info);
    int queued = 0;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        ioctl(fd, SIOCOUTQ, &queued) != 0)
        return -1;
    return static_cast<long long>(info.tcpi_bytes_acked) + queued;
}

void mg_close_other_sockets(mg_connection* connection) {
    const int own = socketOf(connection);
    const mg_context* context = connection != nullptr ? contextOf(connection->civet) : nullptr;
    if (context == nullptr)
        return;
    const auto closeListening = [&](int fd) {
        if (fd == own)
            return;
        const int port = localPortOf(fd);
        for (int i = 0; i < context->portCount; ++i)
            if (context->ports[i] == port) {
                close(fd);
                return;
            }
    };
    // Every descriptor that existed when the parent looked for this
    // connection's socket lies below the table size it read then (a table
    // never shrinks); any above were opened since by its other threads and
    // are none of the child's.
    if (connection->tableSize > 0 &&
        close_range(static_cast<unsigned>(connection->tableSize), ~0U, 0) == 0) {
        forEachDescriptor(connection->tableSize, closeListening);
        return;
    }
    // Otherwise the parent's table size bounds the child's, which is a
    // copy of it; the parent's /proc entries exist already, where the
    // child's own would first be made and then removed when it is reaped.
    bool exact = false;
    forEachDescriptor(descriptorBound(getppid(), exact), closeListening);
}

} // namespace Mongoose
