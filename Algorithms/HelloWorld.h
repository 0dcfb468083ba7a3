#pragma once

#include "Algorithms/Algorithm.h"

// The demonstration algorithm: it computes nothing about routes but uses
// every part of the algorithm interface. It reads four parameters of
// different kinds, prints them, marks source and target joined by a path, and
// rewrites one of its parameters so that the front-end sees the change.
class HelloWorld : public Algorithm {
public:
    HelloWorld();

    std::vector<Result> run(NodeId source, NodeId target) override;
};
