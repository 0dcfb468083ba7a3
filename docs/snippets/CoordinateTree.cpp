// Snaps positions to the nearest of a set of points and checks each answer
// against a scan of all points.
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "DataStructures/Geometry/Point.h"

#include <cstddef>
#include <iostream>
#include <random>
#include <vector>

int main() {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> latitude(43.72, 43.75), longitude(7.40, 7.44);
    std::vector<Geometry::Point> points(10000);
    for (Geometry::Point& point : points)
        point = Geometry::Point(latitude(random), longitude(random));

    // Built once, at most 10 points a leaf; a server then calls
    // tree.shareWithChildren(), so that no fork copies its pages.
    const CoordinateTree<Geometry::GeoMetirc> tree(points, 10);

    for (int query = 0; query < 100; ++query) {
        const Geometry::Point position(latitude(random), longitude(random));
        const auto nearest = tree.nearest(position); // the point and its distance
        double best = Geometry::geoDistanceInCM(position, points[0]);
        for (const Geometry::Point& point : points)
            best = std::min(best, Geometry::geoDistanceInCM(position, point));
        // Exact: no point is nearer than the one the tree answers.
        if (Geometry::geoDistanceInCM(position, points[nearest.node]) > best) {
            std::cerr << "query " << query << ": not the nearest point\n";
            return 1;
        }
        if (query == 0)
            std::cout << "nearest point " << nearest.node << ", " << nearest.distanceInCm / 100.0
                      << " m away\n";
    }
    return 0;
}
