#pragma once

#include "Algorithms/Algorithm.h"
#include "DataStructures/Geometry/Point.h"
#include "Server/HTTPServer.h"
#include "Servlets/AlgorithmsAndParameterInformationServlet.h"
#include "Servlets/BoundingBoxServlet.h"
#include "Servlets/JSONServlet.h"
#include "Servlets/QueryServlet.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

// One algorithm as the catalogue lists it: `key` is the request path of its
// query servlet, `name` what the front-end shows.
struct AlgorithmListing {
    std::string key;
    std::string name;
    Algorithm& algorithm;
};

// The servlets every server for the front-end offers, registered with
// `server`: the bounding box of `points` ("bounding_box"), the catalogue
// ("algorithms_information"), the JSON echo ("jsonservlet", listed as
// "JSON Texteingabe") and a QUERY_SERVLET per listed algorithm. A query
// servlet is made as QUERY_SERVLET(key, points, tree, algorithm, extra...),
// so a server with its own kind of query (one that refuses far positions,
// say) passes that type and its further constructor arguments.
//
// Each algorithm reserves a slot per child that may run side by side
// (`reserveSlots`), so the object is made before the server listens;
// populateSlots then writes the slots' memory, which a server calls once it
// listens (until a slot's memory is written, a run on it pays for the pages
// it touches). The points, the tree and the algorithms are borrowed; they,
// and this object, must outlive the server's run.
template <typename TREE, typename QUERY_SERVLET = QueryServlet<TREE>> class StandardServlets {
public:
    template <typename... EXTRA>
    StandardServlets(HTTPServer& server, const std::vector<Geometry::Point>& points, TREE& tree,
                     const std::vector<AlgorithmListing>& algorithms, EXTRA&&... extra)
        : boundingBox(points), catalogue("algorithms_information"), json("jsonservlet") {
        server.RegisterServlet(&boundingBox);
        server.RegisterServlet(&catalogue);
        catalogue.registerAlgorithm(json.Handler(), "JSON Texteingabe", json.parameters);
        server.RegisterServlet(&json);
        for (const AlgorithmListing& listing : algorithms) {
            listing.algorithm.reserveSlots(server.Limits().children);
            slotted.push_back(&listing.algorithm);
            queries.push_back(std::make_unique<QUERY_SERVLET>(listing.key, points, tree,
                                                              listing.algorithm, extra...));
            catalogue.registerAlgorithm(queries.back()->Handler(), listing.name,
                                        listing.algorithm.parameters);
            server.RegisterServlet(queries.back().get());
        }
        slots = server.Limits().children;
    }

    // Writes the reserved memory of every algorithm, the lowest slot (the
    // first a run takes) of all of them first; returns early once `stop`
    // is set.
    void populateSlots(const std::atomic<bool>& stop) {
        for (int slot = 0; slot < slots; ++slot)
            for (Algorithm* algorithm : slotted) {
                if (stop.load())
                    return;
                algorithm->populateSlot(slot);
            }
    }

    StandardServlets(const StandardServlets&) = delete;
    StandardServlets& operator=(const StandardServlets&) = delete;

    // For a server that lists servlets of its own beside the algorithms.
    AlgorithmsAndParameterInformationServlet& Catalogue() { return catalogue; }
    // In the order of the listing.
    const std::vector<std::unique_ptr<QUERY_SERVLET>>& QueryServlets() const { return queries; }

private:
    BoundingBoxServlet boundingBox;
    AlgorithmsAndParameterInformationServlet catalogue;
    JSONServlet json;
    std::vector<std::unique_ptr<QUERY_SERVLET>> queries;
    std::vector<Algorithm*> slotted;
    int slots = 0;
};

} // namespace Orvane
