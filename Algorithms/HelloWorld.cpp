#include "Algorithms/HelloWorld.h"

#include "Utilities/String.h"
#include "Utilities/Vorla.h"

#include <iostream>
#include <limits>

HelloWorld::HelloWorld() {
    addParameter(Parameter("int", "anInt", "some integer value", "42", true));
    addParameter(Parameter("bool", "aBool", "a checkbox", "true", true));
    addParameter(Parameter("double", "aDouble", "some double value", "3.1415926", true));
    addParameter(Parameter("time", "aTime", "some time", "3723", true));
}

std::vector<Result> HelloWorld::run(NodeId source, NodeId target) {
    const int anInt = getParameter<int>("anInt");
    const bool aBool = getParameter<bool>("aBool");
    const double aDouble = getParameter<double>("aDouble");
    const int aTime = getParameter<int>("aTime");
    // Durations from the largest int on read as "infinity".
    const std::string duration = String::secToString(aTime, std::numeric_limits<int>::max());

    // Written when the servlet flushes the console after the run, in one
    // write with its own last line.
    std::cout << "You are running the Hello World Algorithm!" << '\n';
    std::cout << "Your input parameters are:" << '\n';
    std::cout << "   anInt   = " << anInt << '\n';
    std::cout << "   aBool   = " << aBool << '\n';
    std::cout << "   aDouble = " << aDouble << '\n';
    std::cout << "   aTime   = " << aTime << " (" << duration << ")" << '\n';

    Result result("Hello World", Vorla::green);
    result.nodes.emplace_back("Source", Vorla::blue, source);
    result.nodes.emplace_back("Target", Vorla::red, target);
    result.paths.emplace_back("A Path", Vorla::orange, std::vector<NodeId>{source, target});

    // The query servlet reports the values after the run, so the front-end
    // receives this one whatever the query gave.
    if (const auto entry = parameters.find("aTime"); entry != parameters.end()) {
        entry->second.setValue("7302");
    }
    return {result};
}
