#pragma once

#include <stdexcept>
#include <string>

// Thrown by a run that cannot be answered now for want of data that the
// server is still preparing (or was told not to prepare): the query servlet
// answers it with 503 and the message, and with Retry-After when the data is
// on its way.
class AlgorithmUnavailable : public std::runtime_error {
public:
    // `retryAfterSeconds` 0: it will not become available by waiting.
    AlgorithmUnavailable(const std::string& message, int retryAfterSeconds)
        : std::runtime_error(message), retryAfter(retryAfterSeconds) {}

    int retryAfterSeconds() const { return retryAfter; }

private:
    int retryAfter;
};
