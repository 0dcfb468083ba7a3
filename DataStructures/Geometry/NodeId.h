#pragma once

#include <cstdint>

// The index of a data point in the application's point list, and of the
// node at that position in a road graph: the same type from the tree's
// answer through the algorithm to the result.
using NodeId = std::uint32_t;
