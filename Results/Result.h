#pragma once

#include "DataStructures/Geometry/NodeId.h"
#include "DataStructures/Geometry/Point.h"

#include <string>
#include <utility>
#include <vector>

// One captioned unit of what an algorithm run hands to the front-end. Data
// points are referred to by node id, their index into the application's point
// list; resultsToJSON turns them into coordinates.
struct Result {
    // A path through data points, by node id, in drawing order.
    struct Path {
        Path(std::string info, std::string color, std::vector<NodeId> nodeIds)
            : info(std::move(info)), color(std::move(color)), nodeIds(std::move(nodeIds)) {}

        std::string info;
        std::string color;
        std::vector<NodeId> nodeIds;
    };

    // A single marked data point.
    struct Node {
        Node(std::string info, std::string color, NodeId nodeId)
            : info(std::move(info)), color(std::move(color)), nodeId(nodeId) {}

        std::string info;
        std::string color;
        NodeId nodeId;
    };

    // A path through free positions that need not be data points.
    struct CoordinatePath {
        std::string info;
        std::string color;
        std::vector<Geometry::Point> coordinates;
    };

    Result(std::string info, std::string color) : info(std::move(info)), color(std::move(color)) {}

    std::string info;
    // Six upper-case hexadecimal digits, RRGGBB, without "#".
    std::string color;
    std::vector<Path> paths;
    std::vector<Node> nodes;
    std::vector<CoordinatePath> coordinatePaths;
    // Function samples: x in the longitude, y in the latitude.
    std::vector<Geometry::Point> function;
    // Name/value texts, rendered in list order.
    std::vector<std::pair<std::string, std::string>> parameters;
};
