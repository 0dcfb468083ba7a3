#pragma once

#include "Utilities/ArrayView.h"
#include "Utilities/ParallelFor.h"

#include <cstdint>
#include <vector>

namespace Graph {

// Component id of every node of the graph given by `firstOut` and `head`
// (ids 0, 1, ... in no particular order), by Tarjan's algorithm without
// recursion, so that a country-sized graph cannot overflow the stack.
std::vector<std::uint32_t> stronglyConnectedComponents(ArrayView<std::uint32_t> firstOut,
                                                       ArrayView<std::uint32_t> head);

// Which nodes belong to the largest strongly connected component (ties: the
// one that holds the smallest node id). Searched on up to `threads` threads
// as the nodes that a pivot reaches and that reach it, which is the answer
// as soon as it holds more than half of the nodes, as on a road network;
// where no pivot tried gives that, by stronglyConnectedComponents.
std::vector<bool> largestStronglyConnectedComponent(ArrayView<std::uint32_t> firstOut,
                                                    ArrayView<std::uint32_t> head,
                                                    unsigned threads = Parallel::defaultThreads());

} // namespace Graph
