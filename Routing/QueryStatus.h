#pragma once

namespace Routing {

// How a point-to-point query ended.
enum class QueryStatus {
    // The target was reached by a shortest path.
    Found,
    // The search ran out of nodes: no path leads from the source to the target.
    Unreachable,
    // The search settled as many nodes as it was allowed to before it knew the
    // shortest path.
    LimitReached,
};

inline const char* queryStatusName(QueryStatus status) {
    switch (status) {
    case QueryStatus::Found:
        return "found";
    case QueryStatus::Unreachable:
        return "unreachable";
    case QueryStatus::LimitReached:
        return "limit reached";
    }
    return "?";
}

} // namespace Routing
