#pragma once

#include "Algorithms/Parameter.h"
#include "DataStructures/Geometry/NodeId.h"
#include "Results/Result.h"

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// Base of every algorithm the server can run. An algorithm declares its
// inputs in `parameters`, reads them during a run with getParameter, and
// returns what the front-end shows as a list of results.
class Algorithm {
public:
    Algorithm() = default;
    virtual ~Algorithm() = default;
    // Used through base pointers and registered by the address of its
    // table, so copies would only slice or leave the catalogue behind.
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;

    // Both node ids are valid indices into the point list.
    virtual std::vector<Result> run(NodeId source, NodeId target) = 0;
    // Called when only one position resolves to a node; by default the node
    // is marked.
    virtual std::vector<Result> runSourceOnly(NodeId source);
    virtual std::vector<Result> runTargetOnly(NodeId target);

    // At most `count` runs go on side by side, each in a slot of its own
    // from 0 to count - 1. Called once, before the server listens, so that an
    // algorithm can make its working memory per slot before any run is
    // forked; by default nothing.
    virtual void prepareSlots(int count);
    // As prepareSlots, but the memory need only be reserved: populateSlot
    // then writes each slot's (a server does so once it listens), and a run
    // on a slot not yet written pays for the pages it touches. By default
    // prepareSlots.
    virtual void reserveSlots(int count);
    // Writes the memory reserveSlots reserved for `slot`; by default nothing.
    virtual void populateSlot(int slot);
    // Called before each run with the run's slot, -1 outside a forked run
    // (then the algorithm works on memory of its own); by default nothing.
    virtual void useSlot(int slot);

    // Stores `p` under its name, replacing an entry of that name entirely.
    void addParameter(Parameter p);

    // The current value of the named parameter as T (bool, an integer type,
    // a floating-point type or std::string), converted when it was set. A name that
    // no table holds is the algorithm's own slip, not the caller's: the run
    // goes on with T's zero value, and a warning line says which name.
    template <typename T> T getParameter(const std::string& name) const;

    // Listed in the catalogue, filled from each query and reported after the
    // run. Stays at one address for the algorithm's life.
    std::map<std::string, Parameter> parameters;

private:
    // nullptr when `parameters` has no such name.
    const Parameter* findParameter(const std::string& name) const;
};

template <typename T> T Algorithm::getParameter(const std::string& name) const {
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>,
                  "a parameter reads as bool, a number or std::string");
    const Parameter* parameter = findParameter(name);
    if (parameter == nullptr) {
        // A stream of its own, so that flags set on std::cout elsewhere
        // cannot change how the zero value reads.
        std::ostringstream line;
        line << "WARNING! Parameter " << name << " not found, returning: " << T();
        std::cout << line.str() << std::endl;
        return T();
    }
    if constexpr (std::is_same_v<T, bool>)
        return parameter->asBool();
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(parameter->asInteger());
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(parameter->asDouble());
    else
        return parameter->value();
}
