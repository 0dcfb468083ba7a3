#pragma once

#include "DataStructures/Geometry/Point.h"

#include <vector>

namespace Geometry {

// The demonstration server's data set: eight places in Karlsruhe. Tests and
// benchmarks that stand in for that server use the same points.
inline std::vector<Point> demonstrationPoints() {
    return {{49.013747, 8.420266}, {49.01254, 8.415863},  {49.01186, 8.416898},
            {49.013932, 8.404513}, {49.006878, 8.403641}, {49.009232, 8.403902},
            {49.015442, 8.425663}, {49.009774, 8.412496}};
}

} // namespace Geometry
