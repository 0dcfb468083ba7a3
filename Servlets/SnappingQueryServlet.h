#pragma once

#include "Servlets/QueryServlet.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The route-planning server's query servlet: values in their exact form
// only, compact answers (search spaces of 100,000 nodes), and a position
// farther than the snap limit from every node refused (a route from
// somewhere else would mislead); the result tells how far each position was
// moved to its node.
template <typename TREE> class SnappingQueryServlet : public QueryServlet<TREE> {
public:
    using End = typename QueryServlet<TREE>::End;
    using Notes = typename QueryServlet<TREE>::Notes;

    // `mapFile`, if given, is watched for changes (QueryOptions::mapFile).
    SnappingQueryServlet(std::string handler, const std::vector<Geometry::Point>& points,
                         TREE& tree, Algorithm& algorithm, double maxSnapDistanceInM,
                         const Orvane::MapFileWatch* mapFile = nullptr)
        : QueryServlet<TREE>(std::move(handler), points, tree, algorithm,
                             QueryOptions{true, mapFile, true}),
          maxSnapDistanceInM(maxSnapDistanceInM) {}

    double maxSnapDistance() const { return maxSnapDistanceInM; }

protected:
    std::string reviewEnds(End& source, End& target, Notes& notes) override {
        for (const End* end : {&source, &target}) {
            if (!end->given)
                continue;
            if (!(end->distanceInM <= maxSnapDistanceInM)) {
                return end->role + " position " + fixed(end->position.latitude, 6) + ", " +
                       fixed(end->position.longitude, 6) + " (latitude, longitude) is " +
                       fixed(end->distanceInM, 1) + " m from the nearest node; the limit is " +
                       fixed(maxSnapDistanceInM, 1) + " m.";
            }
            notes.emplace_back(end->role + " snap (m)", fixed(end->distanceInM, 1));
        }
        return "";
    }

private:
    static std::string fixed(double value, int decimals) {
        std::string text(
            static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, value)), '\0');
        std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
        return text;
    }

    double maxSnapDistanceInM;
};
