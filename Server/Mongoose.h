#pragma once

// The embedded HTTP library as the server sees it: one event callback, the
// request path already cleaned, query-string variables read on demand.
// Everything here is implemented on top of CivetWeb; no other file of the
// project talks to CivetWeb directly.

#include <atomic>
#include <cstddef>
#include <string>

namespace Mongoose {

enum mg_event {
    MG_NEW_REQUEST = 0, // a request arrived; the callback answers it
    MG_HTTP_ERROR = 1,  // the library is about to send an error answer
    MG_EVENT_LOG = 2,   // the library has a log message
    MG_INIT_SSL = 3,    // never raised: no certificate is configured
};

struct mg_context;
struct mg_connection;

struct mg_request_info {
    const char* request_method = "GET"; // as a record made by hand means
    // Percent-decoded path with every run of slashes and backslashes cut to
    // its first character and every ".." after a separator removed; always
    // starts with "/".
    const char* uri = "";
    const char* http_version = "";
    // The part of the request target after the first "?", or null.
    const char* query_string = nullptr;
    const char* log_message = nullptr; // MG_EVENT_LOG only
    long remote_ip = 0;                // IPv4 address in host byte order
    int remote_port = 0;
    int status_code = 0; // MG_HTTP_ERROR only
    void* user_data = nullptr;
};

// A non-null result means the event was handled: for a request the library
// serves nothing itself, for an error it sends no answer of its own (the
// connection is just closed), for a log message it writes it nowhere.
typedef void* (*mg_callback_t)(mg_event event, mg_connection* connection,
                               const mg_request_info* info);

// Starts the listener and the worker threads. `options` is a null-terminated
// list of name/value pairs: "listening_ports" ("8080" or "127.0.0.1:8080"),
// "num_threads" (default 10), "request_timeout_ms" (default 30000) and
// "body_timeout_ms" (default 0: a request body is read for as long as the
// client sends; otherwise the time it may take before the connection is
// reset without an answer).
// Returns null when the library cannot start; the reason then goes to
// `error` when it is given: for a port that cannot be listened on, the
// address and the system's reason ("127.0.0.1:8080: Address already in use").
mg_context* mg_start(mg_callback_t callback, void* user_data, const char** options,
                     std::string* error = nullptr);

// Returns after all threads of the library have ended.
void mg_stop(mg_context* context);

// Formatted write to the connection; returns the number of bytes written.
int mg_printf(mg_connection* connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// CivetWeb's write, which loops until the block is out; on a memory
// connection the block is kept. -1 when there is no connection to write to.
int mg_write(mg_connection* connection, const void* data, size_t length);

// Whether a write to the connection has failed or was short; every later
// write then sends nothing, so an answer never goes on after a gap.
bool mg_failed(const mg_connection* connection);

// Ends the connection at once with a reset, so that the client sees an error
// rather than a clean end after a short answer. Later writes send nothing.
void mg_reset(mg_connection* connection);

// True when the client has closed or reset its side of the connection,
// also when it reset it before the request was read.
bool mg_client_gone(mg_connection* connection);

// In a servlet child: `flag` is set to `value` as soon as the answer is
// whole, that is once the body that the head's Content-Length announces has
// been written in full (the head in the first write). An answer without a
// length is never marked here.
void mg_mark_when_whole(mg_connection* connection, std::atomic<int>* flag, int value);

// Ends the answer: the client sees its end at once (the write side is shut),
// although the connection stays open here until the library closes it.
void mg_finish(mg_connection* connection);

// Waits up to `timeoutMs` (-1: no limit) until `fd` is readable or the
// client has gone. Returns 1 for `fd`, 2 for the client, 0 for the time-out.
int mg_wait(mg_connection* connection, int fd, int timeoutMs);

// Bytes written to the connection so far, by any process; -1 when unknown.
long long mg_bytes_sent(mg_connection* connection);

// In a child just forked by the server: closes every socket of the library
// (the listeners and the other clients' connections) but this connection's
// own, and whatever the parent's other threads opened after this
// connection's socket was first looked for.
void mg_close_other_sockets(mg_connection* connection);

// A connection that keeps what is written to it instead of sending it, so
// that a servlet can be run and its answer checked without a network.
class MemoryConnection {
public:
    MemoryConnection();
    ~MemoryConnection();
    MemoryConnection(const MemoryConnection&) = delete;
    MemoryConnection& operator=(const MemoryConnection&) = delete;

    mg_connection* get() { return connection; }
    const std::string& contents() const { return written; }

private:
    std::string written;
    mg_connection* connection;
};

// A connection over a socket this process holds alone, as in a child of
// the run host, which gets the client's socket without the library around
// it. Writes send until the block is out, waiting at most `timeoutMs` per
// write for the client to take more (0: no limit); failure, whole-marking,
// finish and reset behave as on a library connection. The socket stays
// open: the server's worker still holds it and closes it.
class SocketConnection {
public:
    SocketConnection(int socket, int timeoutMs);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    mg_connection* get() { return connection; }

private:
    mg_connection* connection;
};

// The connection's socket, or -1 when it has none (a memory connection, or
// a client that reset it before it was looked for).
int mg_socket(mg_connection* connection);

// Looks up the variable `name` in a query string of `length` bytes: names are
// compared without regard to case, the first occurrence counts, and the value
// is URL-decoded ("+" is a space, "%XX" a byte) into `buffer`, which is then
// zero-terminated. Returns the decoded length, or -1 when the variable is
// missing or too long for the buffer: a cut value would be a different
// value, so callers take their default, as for a missing one.
int mg_get_var(const char* data, size_t length, const char* name, char* buffer, size_t size);

// The path cleaning applied to every decoded request path: each run of
// slashes and backslashes becomes its first character, and every ".." that
// follows such a separator is dropped.
std::string normalizePath(const std::string& decodedPath);

// "a.b.c.d" as one number in host byte order; 0 for anything else.
long ipv4ToNumber(const char* address);

} // namespace Mongoose
