#pragma once

#include "Algorithms/Algorithm.h"
#include "Algorithms/AlgorithmUnavailable.h"
#include "Algorithms/QueryRefused.h"
#include "Algorithms/StrictNumber.h"
#include "DataStructures/Geometry/NodeId.h"
#include "DataStructures/Geometry/Point.h"
#include "Results/CompactResultsJSON.h"
#include "Results/Result.h"
#include "Results/ResultsToJSON.h"
#include "Server/HTTPServer.h"
#include "Server/JSONErrorResponse.h"
#include "Server/Mongoose.h"
#include "Server/QueryStringParser.h"
#include "Server/Response.h"
#include "Server/Servlet.h"
#include "Servlets/MapFileWatch.h"
#include "Utilities/String.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// How a query servlet takes a query's values and writes its answer.
struct QueryOptions {
    // Every value in its exact form or the query is refused (400 and
    // {"Error":"..."}, naming the value and the form it takes): parameters
    // as Parameter::setValueStrictly says, positions as finite decimal
    // numbers in range, both coordinates of a pair or neither. Otherwise the
    // demonstration server's conversions: a value reads as its numeric
    // prefix, a missing coordinate, 1000, NaN or infinity gives no
    // position, and a value of 1024 characters or more counts as absent.
    bool strictValues = false;
    // The map file the algorithms read through a mapping: a query finds it
    // changed is answered 503 and {"Error":"..."}, before anything is read.
    const Orvane::MapFileWatch* mapFile = nullptr;
    // The compact "ResultSet" (resultsToCompactJSON) instead of the
    // indented one.
    bool compactAnswers = false;
};

// Runs one algorithm for the front-end: sets the query's parameter values in
// the algorithm, snaps the source and target positions to the nearest data
// points with `TREE`, runs, and answers with the results as JSON.
// It relies on running in a child process of its own per request: the
// parameter values and the tree's search state are written without locks.
template <typename TREE> class QueryServlet : public Orvane::Servlet {
public:
    // A latitude or longitude that no real position has; it marks a
    // coordinate that the query does not give.
    static constexpr double missingCoordinate = 1000.0;

    // One end of the query: the position given, if any, and the data point
    // nearest to it with its distance.
    struct End {
        std::string role; // "Source" or "Target"
        bool given = false;
        Geometry::Point position;
        NodeId node = 0;
        double distanceInM = 0.0;
    };

    // Name/value texts that go with the first result, before the parameters.
    using Notes = std::vector<std::pair<std::string, std::string>>;

    QueryServlet(std::string handler, const std::vector<Geometry::Point>& points, TREE& tree,
                 Algorithm& algorithm, QueryOptions options = {})
        : Servlet(std::move(handler)), points(&points), tree(&tree), algorithm(&algorithm),
          options(options) {}

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override {
        if (options.mapFile != nullptr) {
            if (const std::string change = options.mapFile->change(); !change.empty()) {
                refuse(connection, 503, change);
                return;
            }
        }
        End source;
        source.role = "Source";
        End target;
        target.role = "Target";
        std::string refusal = options.strictValues ? readStrictly(info, source, target)
                                                   : readLeniently(info, source, target);
        if (!refusal.empty()) {
            refuse(connection, 400, refusal);
            return;
        }
        for (End* end : {&source, &target}) {
            if (end->given) {
                const auto nearest = tree->nearest(end->position);
                end->node = nearest.node;
                end->distanceInM = nearest.distanceInCm / 100.0;
            }
        }
        Notes notes;
        refusal = reviewEnds(source, target, notes);

        // The lines before the run leave in one write, before a long run.
        std::cout << "   Source = " << nodeText(source) << '\n';
        std::cout << "   Target = " << nodeText(target) << std::endl;
        if (!refusal.empty()) {
            refuse(connection, 422, refusal);
            return;
        }

        std::vector<Result> results;
        algorithm->useSlot(Orvane::HTTPServer::RunSlot());
        try {
            // Without any position there is nothing to run; the answer is
            // the empty result set.
            if (source.given && target.given)
                results = algorithm->run(source.node, target.node);
            else if (source.given)
                results = algorithm->runSourceOnly(source.node);
            else if (target.given)
                results = algorithm->runTargetOnly(target.node);
        } catch (const AlgorithmUnavailable& unavailable) {
            std::cout << "   Unavailable: " << unavailable.what() << std::endl;
            const int retry = unavailable.retryAfterSeconds();
            Orvane::JSONErrorResponse(503, unavailable.what(),
                                      retry > 0 ? "Retry-After: " + std::to_string(retry) + "\r\n"
                                                : "")
                .Write(connection);
            completed();
            return;
        } catch (const QueryRefused& refused) {
            refuse(connection, refused.status(), refused.what());
            return;
        }

        // The values in force after the run go back with the first result,
        // so the front-end also sees values that the algorithm changed.
        if (!results.empty()) {
            std::vector<std::pair<std::string, std::string>>& shown = results.front().parameters;
            shown.insert(shown.end(), notes.begin(), notes.end());
            for (const auto& [key, parameter] : algorithm->parameters)
                shown.emplace_back(parameter.name, parameter.value());
        }
        std::string document = options.compactAnswers ? resultsToCompactJSON(results, *points)
                                                      : resultsToJSON(results, *points);
        Orvane::ResponseJSON(std::move(document)).Write(connection);
        completed();
    }

protected:
    // Called once both ends are resolved, before the run: a non-empty answer
    // refuses the query (422 and {"Error":"..."}). It may also take an end
    // out of the run (given = false) and add `notes` to the answer.
    virtual std::string reviewEnds(End& /*source*/, End& /*target*/, Notes& /*notes*/) {
        return "";
    }

    const std::vector<Geometry::Point>* points;
    TREE* tree;
    Algorithm* algorithm;
    const QueryOptions options;

private:
    static std::string nodeText(const End& end) {
        return end.given ? String::prettyInt(end.node) : std::string("-1");
    }

    static void completed() {
        std::cout << "The calculation has been completed."
                  << "\n\n"
                  << std::flush;
    }

    static void refuse(Mongoose::mg_connection* connection, int status,
                       const std::string& message) {
        std::cout << "   Refused: " << String::printable(message) << std::endl;
        Orvane::JSONErrorResponse(status, message).Write(connection);
        completed();
    }

    // Every parameter takes the query's value or goes back to its default,
    // so nothing carries over from an earlier request.
    std::string readLeniently(const Mongoose::mg_request_info* info, End& source, End& target) {
        Orvane::QueryStringParser parser(info);
        for (auto& [key, parameter] : algorithm->parameters) {
            parameter.setValue(
                parser.getValue<std::string>(parameter.name, parameter.defaultValue));
            traceParameter(parameter);
        }
        for (End* end : {&source, &target}) {
            const double latitude = parser.getValue<double>(end->role + "Lat", missingCoordinate);
            const double longitude = parser.getValue<double>(end->role + "Lon", missingCoordinate);
            // "nan" and "inf" read as numbers but name no position.
            end->given = latitude != missingCoordinate && longitude != missingCoordinate &&
                         std::isfinite(latitude) && std::isfinite(longitude);
            end->position = Geometry::Point(latitude, longitude);
        }
        return "";
    }

    std::string readStrictly(const Mongoose::mg_request_info* info, End& source, End& target) {
        const char* query = info->query_string != nullptr ? info->query_string : "";
        // As long as the query, so that no value is too long to be seen and
        // refused.
        std::vector<char> buffer(std::strlen(query) + 1);
        const auto lookup = [&](const std::string& name, std::string& value) {
            if (Mongoose::mg_get_var(query, buffer.size() - 1, name.c_str(), buffer.data(),
                                     buffer.size()) < 0)
                return false;
            value = buffer.data();
            return true;
        };
        std::string text;
        for (auto& [key, parameter] : algorithm->parameters) {
            if (!lookup(parameter.name, text)) {
                parameter.setValue(parameter.defaultValue);
            } else if (const std::string refusal = parameter.setValueStrictly(text);
                       !refusal.empty()) {
                return refusal;
            }
            traceParameter(parameter);
        }
        for (End* end : {&source, &target}) {
            std::string latitude, longitude;
            const bool hasLatitude = lookup(end->role + "Lat", latitude);
            const bool hasLongitude = lookup(end->role + "Lon", longitude);
            if (hasLatitude != hasLongitude) {
                const std::string given = end->role + (hasLatitude ? "Lat" : "Lon");
                const std::string missing = end->role + (hasLatitude ? "Lon" : "Lat");
                return given + " is given without " + missing +
                       "; a position takes both, or neither.";
            }
            end->given = hasLatitude;
            if (!end->given)
                continue;
            std::string refusal = readCoordinate(end->role + "Lat", latitude, 90.0, "latitude",
                                                 end->position.latitude);
            if (refusal.empty())
                refusal = readCoordinate(end->role + "Lon", longitude, 180.0, "longitude",
                                         end->position.longitude);
            if (!refusal.empty())
                return refusal;
        }
        return "";
    }

    static std::string readCoordinate(const std::string& name, const std::string& text,
                                      double limit, const std::string& what, double& value) {
        StrictNumber::Reading reading = StrictNumber::readDecimal(text, value);
        if (reading == StrictNumber::Reading::Number && !(std::abs(value) <= limit))
            reading = StrictNumber::Reading::OutOfRange;
        if (reading == StrictNumber::Reading::Number)
            return "";
        const std::string limitText = StrictNumber::shortest(limit);
        return StrictNumber::refusal(
            name, text, reading, "a decimal " + what + " from -" + limitText + " to " + limitText);
    }

    // The value is outside input: shown escaped on the console.
    static void traceParameter(const Parameter& parameter) {
        std::cout << "   Parameter(" << parameter.name
                  << ") = " << String::printable(parameter.value()) << '\n';
    }
};
