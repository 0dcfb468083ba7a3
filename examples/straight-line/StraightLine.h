#pragma once

#include "Algorithms/Algorithm.h"
#include "Utilities/Vorla.h"

#include <string>
#include <vector>

// The smallest useful algorithm: a straight line from source to target, as
// wide as the front-end asks.
class StraightLine : public Algorithm {
public:
    StraightLine() {
        // type, name, label, default, recalculate on change, min, max, step
        addParameter(Parameter("int", "width", "line width", "3", true, "1", "10", "1"));
    }
    std::vector<Result> run(NodeId source, NodeId target) override {
        Result result("Straight line", Vorla::violet);
        result.paths.emplace_back("line", Vorla::cyan, std::vector<NodeId>{source, target});
        result.parameters.emplace_back("width used", std::to_string(getParameter<int>("width")));
        return {result};
    }
};
