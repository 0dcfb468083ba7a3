/*
 * Fallbacks for an algorithm that overrides only run: a lone position comes back as one marked
 * node, and the slot hooks do nothing.
 */
#include "Algorithms/Algorithm.h"

#include "Utilities/Vorla.h"

#include <utility>

std::vector<Result> Algorithm::runSourceOnly(NodeId source) {
    Result result("Source Node", Vorla::green);
    result.nodes.emplace_back("S", Vorla::green, source);
    return {result};
}

std::vector<Result> Algorithm::runTargetOnly(NodeId target) {
    Result result("Target Node", Vorla::green);
    result.nodes.emplace_back("T", Vorla::green, target);
    return {result};
}

void Algorithm::prepareSlots(int) {}

void Algorithm::reserveSlots(int count) {
    prepareSlots(count);
}

void Algorithm::populateSlot(int) {}

void Algorithm::useSlot(int) {}

void Algorithm::addParameter(Parameter p) {
    const std::string name = p.name;
    // A new name first gets a default Parameter, which the move then overwrites.
    parameters[name] = std::move(p);
}

const Parameter* Algorithm::findParameter(const std::string& name) const {
    if (const auto entry = parameters.find(name); entry != parameters.end()) {
        // Points into the map itself, so adding other parameters leaves it valid.
        return &entry->second;
    }
    return nullptr;
}
