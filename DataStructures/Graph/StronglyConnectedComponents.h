#pragma once

#include "Utilities/ArrayView.h"

#include <cstdint>
#include <vector>

namespace Graph {

// Component id of every node of the graph given by `firstOut` and `head`
// (ids 0, 1, ... in no particular order), by Tarjan's algorithm without
// recursion, so that a country-sized graph cannot overflow the stack.
std::vector<std::uint32_t> stronglyConnectedComponents(ArrayView<std::uint32_t> firstOut,
                                                       ArrayView<std::uint32_t> head);

} // namespace Graph
