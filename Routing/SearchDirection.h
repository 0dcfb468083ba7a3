#pragma once

namespace Routing {

enum class SearchDirection {
    // Distances from the source along forward arcs.
    Forward,
    // Distances to the source: the search runs over the reverse arcs.
    Backward,
};

} // namespace Routing
