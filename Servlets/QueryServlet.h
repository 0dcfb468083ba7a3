#pragma once

#include "Algorithms/Algorithm.h"
#include "DataStructures/Geometry/Point.h"
#include "Results/Result.h"
#include "Results/ResultsToJSON.h"
#include "Server/HTTPServer.h"
#include "Server/QueryStringParser.h"
#include "Server/Response.h"
#include "Server/Servlet.h"
#include "Utilities/String.h"

#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// Runs one algorithm for the front-end: stores the query's parameter values
// in the algorithm, snaps the source and target positions to the nearest
// data points with `TREE`, runs, and answers with the results as JSON.
// It relies on running in a child process of its own per request: the
// parameter values and the tree's search state are written without locks.
template <typename TREE> class QueryServlet : public Orvane::Servlet {
public:
    // A latitude or longitude that no real position has; it marks a
    // coordinate that the query does not give.
    static constexpr double missingCoordinate = 1000.0;

    QueryServlet(std::string handler, const std::vector<Geometry::Point>& points, TREE& tree,
                 Algorithm& algorithm)
        : Servlet(std::move(handler)), points(&points), tree(&tree), algorithm(&algorithm) {}

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override {
        Orvane::QueryStringParser parser(info);
        readParameters(parser);

        const double sourceLatitude = parser.getValue<double>("SourceLat", missingCoordinate);
        const double sourceLongitude = parser.getValue<double>("SourceLon", missingCoordinate);
        const int source = getNodeId(Geometry::Point(sourceLatitude, sourceLongitude));
        const double targetLatitude = parser.getValue<double>("TargetLat", missingCoordinate);
        const double targetLongitude = parser.getValue<double>("TargetLon", missingCoordinate);
        const int target = getNodeId(Geometry::Point(targetLatitude, targetLongitude));

        // The lines before the run leave in one write, before a long run.
        std::cout << "   Source = " << String::prettyInt(source) << '\n';
        std::cout << "   Target = " << String::prettyInt(target) << std::endl;

        std::vector<Result> results;
        algorithm->useSlot(Orvane::HTTPServer::RunSlot());
        // Without any position there is nothing to run; the answer is the
        // empty result set.
        if (target == -1 && source != -1) {
            results = algorithm->runSourceOnly(source);
        } else if (source == -1 && target != -1) {
            results = algorithm->runTargetOnly(target);
        } else if (source != -1 && target != -1) {
            results = algorithm->run(source, target);
        }
        sendResponse(connection, std::move(results));

        std::cout << "The calculation has been completed."
                  << "\n\n"
                  << std::flush;
    }

    // -1 for a missing position; otherwise the nearest data point, however
    // far away it is.
    virtual int getNodeId(Geometry::Point position) {
        if (position.latitude == missingCoordinate || position.longitude == missingCoordinate)
            return -1;
        // "nan" and "inf" parse as numbers but name no position.
        if (!std::isfinite(position.latitude) || !std::isfinite(position.longitude))
            return -1;
        return tree->getNearestNeighbor(position);
    }

    // Every parameter takes the query's value or goes back to its default,
    // so nothing carries over from an earlier request.
    virtual void readParameters(Orvane::QueryStringParser& parser) {
        for (auto& [key, parameter] : algorithm->parameters) {
            parameter.value = parser.getValue<std::string>(parameter.name, parameter.defaultValue);
            // The value is outside input: shown escaped on the console.
            std::cout << "   Parameter(" << parameter.name
                      << ") = " << String::printable(parameter.value) << '\n';
        }
    }

    // The values in force after the run go back with the first result, so
    // the front-end also sees values that the algorithm changed.
    virtual void sendResponse(Mongoose::mg_connection* connection, std::vector<Result>&& results) {
        if (!results.empty()) {
            for (const auto& [key, parameter] : algorithm->parameters)
                results.front().parameters.emplace_back(parameter.name, parameter.value);
        }
        Orvane::ResponseJSON(resultsToJSON(results, *points)).Write(connection);
    }

protected:
    const std::vector<Geometry::Point>* points;
    TREE* tree;
    Algorithm* algorithm;
};
