#pragma once

#include "Algorithms/AlgorithmUnavailable.h"
#include "DataStructures/Geometry/HaversineDistance.h"
#include "DataStructures/Geometry/Point.h"
#include "Server/JSONErrorResponse.h"
#include "Servlets/QueryServlet.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// A query servlet for road networks: a position farther than the snap limit
// from every node is refused (a route from somewhere else would mislead),
// and the result tells how far each position was moved to its node.
template <typename TREE> class SnappingQueryServlet : public QueryServlet<TREE> {
public:
    SnappingQueryServlet(std::string handler, const std::vector<Geometry::Point>& points,
                         TREE& tree, Algorithm& algorithm, double maxSnapDistanceInM)
        : QueryServlet<TREE>(std::move(handler), points, tree, algorithm),
          maxSnapDistanceInM(maxSnapDistanceInM) {}

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override {
        Orvane::QueryStringParser parser(info);
        this->readParameters(parser);
        const Snap source = snap(parser, "Source");
        const Snap target = snap(parser, "Target");
        std::cout << "   Source = " << String::prettyInt(source.node) << std::endl;
        std::cout << "   Target = " << String::prettyInt(target.node) << std::endl;

        std::string refusal = source.refusal.empty() ? target.refusal : source.refusal;
        if (!refusal.empty()) {
            std::cout << "   Refused: " << refusal << std::endl;
            Orvane::JSONErrorResponse(422, refusal).Write(connection);
        } else {
            std::vector<Result> results;
            this->algorithm->useSlot(Orvane::HTTPServer::RunSlot());
            try {
                if (target.node == -1 && source.node != -1)
                    results = this->algorithm->runSourceOnly(source.node);
                else if (source.node == -1 && target.node != -1)
                    results = this->algorithm->runTargetOnly(target.node);
                else if (source.node != -1 && target.node != -1)
                    results = this->algorithm->run(source.node, target.node);
            } catch (const AlgorithmUnavailable& unavailable) {
                std::cout << "   Unavailable: " << unavailable.what() << std::endl;
                const int retry = unavailable.retryAfterSeconds();
                Orvane::JSONErrorResponse(
                    503, unavailable.what(),
                    retry > 0 ? "Retry-After: " + std::to_string(retry) + "\r\n" : "")
                    .Write(connection);
                std::cout << "The calculation has been completed."
                          << "\n\n"
                          << std::flush;
                return;
            }
            if (!results.empty()) {
                for (const Snap* end : {&source, &target}) {
                    if (end->node != -1)
                        results.front().parameters.emplace_back(end->role + " snap (m)",
                                                                oneDecimal(end->distanceInM));
                }
            }
            this->sendResponse(connection, std::move(results));
        }
        std::cout << "The calculation has been completed."
                  << "\n\n"
                  << std::flush;
    }

    double maxSnapDistance() const { return maxSnapDistanceInM; }

private:
    struct Snap {
        std::string role;
        int node = -1;
        double distanceInM = 0.0;
        std::string refusal;
    };

    static std::string oneDecimal(double value) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.1f", value);
        return text;
    }

    Snap snap(Orvane::QueryStringParser& parser, const std::string& role) {
        const double latitude =
            parser.getValue<double>(role + "Lat", QueryServlet<TREE>::missingCoordinate);
        const double longitude =
            parser.getValue<double>(role + "Lon", QueryServlet<TREE>::missingCoordinate);
        const Geometry::Point position(latitude, longitude);
        Snap snap{role, this->getNodeId(position), 0.0, {}};
        if (snap.node == -1)
            return snap;
        snap.distanceInM =
            Geometry::haversineDistanceInCm(position, (*this->points)[snap.node]) / 100.0;
        if (!(snap.distanceInM <= maxSnapDistanceInM)) {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "%s position %.6f, %.6f (latitude, longitude) is %.1f m from the "
                          "nearest node; the limit is %.1f m.",
                          role.c_str(), latitude, longitude, snap.distanceInM, maxSnapDistanceInM);
            snap.refusal = text;
        }
        return snap;
    }

    double maxSnapDistanceInM;
};
