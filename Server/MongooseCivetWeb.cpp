// Binds the library contract of Mongoose.h to CivetWeb.
#include "Server/Mongoose.h"

#include <civetweb.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Mongoose {

struct mg_context {
    ::mg_context* civet = nullptr;
    mg_callback_t callback = nullptr;
    void* userData = nullptr;
};

struct mg_connection {
    ::mg_connection* civet = nullptr;
    std::string* memory = nullptr; // set for a MemoryConnection
};

MemoryConnection::MemoryConnection() : connection(new mg_connection{nullptr, &written}) {}

MemoryConnection::~MemoryConnection() {
    delete connection;
}

namespace {

mg_context* contextOf(const ::mg_connection* connection) {
    if (connection == nullptr)
        return nullptr;
    return static_cast<mg_context*>(mg_get_user_data(mg_get_context(connection)));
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

} // namespace

mg_context* mg_start(mg_callback_t callback, void* user_data, const char** options,
                     std::string* error) {
    auto* context = new mg_context;
    context->callback = callback;
    context->userData = user_data;

    // CivetWeb's defaults differ from the contract in the number of workers;
    // keep-alive off and the 16 KiB head limit are stated for clarity.
    std::vector<const char*> civetOptions;
    for (const char** option = options; option != nullptr && option[0] != nullptr; option += 2) {
        civetOptions.push_back(option[0]);
        civetOptions.push_back(option[1]);
    }
    for (const char* fixed :
         {"num_threads", "10", "enable_keep_alive", "no", "max_request_size", "16384"}) {
        civetOptions.push_back(fixed);
    }
    civetOptions.push_back(nullptr);

    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof(callbacks));
    callbacks.begin_request = beginRequest;
    callbacks.http_error = httpError;
    callbacks.log_message = logMessage;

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
        if (error != nullptr)
            *error = errorText[0] != '\0' ? errorText : "unknown error";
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
    if (connection->civet == nullptr)
        return -1;
    return ::mg_write(connection->civet, data, length);
}

} // namespace Mongoose
