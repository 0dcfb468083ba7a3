// A whole query through the Hello World query servlet, as a request brings
// it: any query string, with the demonstration points and tree. The answer
// is framed with its exact length, parses as JSON, and reports the
// parameter values that a reference decoder reads from the query; the run
// chosen (both positions, one, none) follows from the coordinates given.
// Positions may be any number the text holds, so the tree meets extreme,
// infinite and not-a-number coordinates too.
// Values that are not well-formed UTF-8 come back with U+FFFD for each
// stray byte.
#include "ReferenceQuery.h"
#include "ReferenceUTF8.h"
#include "ServletAnswer.h"

#include "Algorithms/HelloWorld.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/DemonstrationPoints.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Servlets/QueryServlet.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using Servlet = QueryServlet<CoordinateTree<Geometry::GeoMetirc>>;

namespace {

const std::vector<Geometry::Point> points = Geometry::demonstrationPoints();

std::unique_ptr<CoordinateTree<Geometry::GeoMetirc>> tree;
std::unique_ptr<HelloWorld> helloWorld;
std::unique_ptr<Servlet> servlet;

// A coordinate as the servlet reads it: 1000 when missing.
double coordinate(const std::string& query, const char* name) {
    const Reference::Lookup found = Reference::lookup(query, name, 1024);
    if (found.result < 0)
        return 1000.0;
    return std::strtod(found.value.c_str(), nullptr);
}

bool positionGiven(double latitude, double longitude) {
    return latitude != 1000.0 && longitude != 1000.0 && std::isfinite(latitude) &&
           std::isfinite(longitude);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The servlet traces every query on standard output.
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    tree = std::make_unique<CoordinateTree<Geometry::GeoMetirc>>(points, 10);
    helloWorld = std::make_unique<HelloWorld>();
    servlet = std::make_unique<Servlet>("halloWorldServlet", points, *tree, *helloWorld);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string query(reinterpret_cast<const char*>(data), size);
    const Fuzz::ServletAnswer served = Fuzz::serve(*servlet, "/halloWorldServlet", query);
    const std::string& detail = served.detail;
    FUZZ_REQUIRE(served.status == "HTTP/1.1 200 OK", detail);

    const std::map<std::string, std::string> defaults = {
        {"aBool", "true"}, {"aDouble", "3.1415926"}, {"aTime", "3723"}, {"anInt", "42"}};
    std::map<std::string, std::string> expected;
    for (const auto& [name, fallback] : defaults)
        expected[name] = Reference::replacingIllFormed(Reference::parameter(query, name, fallback));

    const json& document = served.document;
    const bool source =
        positionGiven(coordinate(query, "SourceLat"), coordinate(query, "SourceLon"));
    const bool target =
        positionGiven(coordinate(query, "TargetLat"), coordinate(query, "TargetLon"));
    const json& results = document["ResultSet"];
    if (!source && !target) {
        FUZZ_REQUIRE(results.is_array() && results.empty(), detail);
        return 0;
    }
    FUZZ_REQUIRE(results.is_array() && results.size() == 1, detail);
    const json& result = results[0];
    const std::string caption = source && target ? "Hello World"
                                : source         ? "Source Node"
                                                 : "Target Node";
    FUZZ_REQUIRE(result["Info"] == caption, detail);
    // Hello World reports the duration it set itself.
    if (source && target)
        expected["aTime"] = "7302";
    FUZZ_REQUIRE(result["Parameter"] == json(expected),
                 detail + "\nexpected " +
                     json(expected).dump(-1, ' ', false, json::error_handler_t::replace));
    for (const json& node : result["Nodes"]) {
        bool known = false;
        for (const Geometry::Point& point : points)
            known = known ||
                    (node["Pos"]["Lat"] == point.latitude && node["Pos"]["Lon"] == point.longitude);
        FUZZ_REQUIRE(known, detail);
    }
    return 0;
}
