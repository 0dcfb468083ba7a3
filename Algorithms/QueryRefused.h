#pragma once

#include <stdexcept>
#include <string>

// Thrown by a run that refuses its query for what it asks: a value that
// names nothing the algorithm has (400), or a combination it cannot answer
// (422). The query servlet answers with the status and {"Error":"<message>"}.
class QueryRefused : public std::runtime_error {
public:
    static constexpr int badValue = 400;
    static constexpr int notSupported = 422;

    QueryRefused(int status, const std::string& message)
        : std::runtime_error(message), httpStatus(status) {}

    int status() const { return httpStatus; }

private:
    int httpStatus;
};
