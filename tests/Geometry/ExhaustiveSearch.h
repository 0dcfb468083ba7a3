#pragma once

#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoDistance.h"
#include "DataStructures/Geometry/Point.h"

#include <algorithm>
#include <vector>

// What the tree's answer must be, worked out the slow way: the nodes are
// entered in the tree's order (the lower child first exactly when the query
// clamped into the upper cell is strictly farther than the one clamped into
// the lower cell), and a point replaces the best one only when strictly
// nearer, starting from point 0. The only cells skipped are those whose
// latitudes alone keep them a metre farther than the best point: no point
// there can be as near, so skipping them cannot change the answer.
template <typename TREE> class ExhaustiveSearch {
public:
    ExhaustiveSearch(const TREE& tree, const std::vector<Geometry::Point>& points)
        : tree(tree), points(points) {}

    int nearest(const Geometry::Point& query) {
        this->query = query;
        best = 0;
        bestDistance = squared(Geometry::geoDistanceInCM(query, points[0]));
        const Geometry::Rectangle& box = tree.getBoundingBox();
        enter(0,
              Geometry::Point(std::clamp(query.latitude, box.min.latitude, box.max.latitude),
                              std::clamp(query.longitude, box.min.longitude, box.max.longitude)),
              box.min.latitude, box.max.latitude);
        return best;
    }

private:
    static double squared(double value) { return value * value; }

    void enter(int nodeIndex, const Geometry::Point& p, double minLatitude, double maxLatitude) {
        // A great-circle distance is at least the difference of latitudes.
        const double latitudeGap =
            std::max({minLatitude - query.latitude, query.latitude - maxLatitude, 0.0});
        const double gapInCM = Geometry::degreesToRadians(latitudeGap) * Geometry::earthRadiusInCM;
        if (gapInCM > 100.0 && squared(gapInCM - 100.0) > bestDistance)
            return;
        const typename TREE::Node& node = tree.getNodes()[nodeIndex];
        if (node.isLeaf()) {
            for (int k = node.beginIndex(); k < node.endIndex(); ++k) {
                const int index = tree.getIndices()[k];
                const double distance = squared(Geometry::geoDistanceInCM(query, points[index]));
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = index;
                }
            }
            return;
        }
        const int t = node.dimension();
        Geometry::Point a = p;
        a[t] = std::min(p[t], node.lowerMax);
        Geometry::Point b = p;
        b[t] = std::max(node.upperMin, p[t]);
        const double lowerMax = t == 0 ? node.lowerMax : maxLatitude;
        const double upperMin = t == 0 ? node.upperMin : minLatitude;
        if (squared(Geometry::geoDistanceInCM(query, b)) >
            squared(Geometry::geoDistanceInCM(query, a))) {
            enter(TREE::lowerChild(nodeIndex), a, minLatitude, lowerMax);
            enter(node.upperChild(), b, upperMin, maxLatitude);
        } else {
            enter(node.upperChild(), b, upperMin, maxLatitude);
            enter(TREE::lowerChild(nodeIndex), a, minLatitude, lowerMax);
        }
    }

    const TREE& tree;
    const std::vector<Geometry::Point>& points;
    Geometry::Point query;
    int best = 0;
    double bestDistance = 0.0;
};
