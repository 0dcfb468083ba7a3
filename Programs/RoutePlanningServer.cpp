// The route-planning server: a road network's nodes, their coordinate tree,
// the catalogue, bounding box, JSON echo and Hello World of the
// demonstration server, and the shortest-path algorithms over the network.
#include "Algorithms/HelloWorld.h"
#include "Algorithms/Routing/IsochroneAlgorithm.h"
#include "Algorithms/Routing/PendingCustomization.h"
#include "Algorithms/Routing/PendingLandmarks.h"
#include "Algorithms/Routing/RouteCatalogue.h"
#include "DataStructures/Geometry/CoordinateTree.h"
#include "DataStructures/Geometry/GeoMetirc.h"
#include "Import/ConvertedMap.h"
#include "Import/RoadGraphLoader.h"
#include "Programs/BackgroundContraction.h"
#include "Programs/CCHPreparation.h"
#include "Programs/RoutePlanningSettings.h"
#include "Programs/StoredHierarchyCheck.h"
#include "Routing/ContractionHierarchy/ContractionHierarchyStorage.h"
#include "Routing/Landmarks/LandmarkStorage.h"
#include "Server/Console.h"
#include "Server/HTTPServer.h"
#include "Servlets/RoadOverviewServlet.h"
#include "Servlets/RoadSegmentServlet.h"
#include "Servlets/SnappingQueryServlet.h"
#include "Servlets/StandardServlets.h"
#include "Utilities/Assert.h"
#include "Utilities/String.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Tree = CoordinateTree<Geometry::GeoMetirc>;

void describe(const std::string& path, const Import::LoadedRoadGraph& loaded) {
    const Graph::RoadGraph& graph = loaded.graph;
    std::cout << "Road network " << path << ": " << String::prettyInt(graph.numNodes())
              << " nodes, " << String::prettyInt(graph.numArcs()) << " arcs";
    if (loaded.kind != Import::MapFileKind::GraphFile) {
        std::cout << " (" << String::prettyInt(loaded.build.droppedNodes) << " of "
                  << String::prettyInt(loaded.build.inputNodes)
                  << " nodes dropped outside the largest strongly connected component)";
    }
    std::cout << "." << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    checkAsserts();
    const Orvane::RoutePlanningSettings settings = Orvane::readRoutePlanningSettings(argc, argv);

    Import::LoadOptions loadOptions;
    loadOptions.keepAllComponents = settings.keepAllComponents;
    loadOptions.dimacsWeightsAreLengths = settings.dimacsWeightsAreLengths;
    loadOptions.dimacsSpeedInKmh = settings.dimacsSpeedInKmh;
    loadOptions.showProgress = true;
    Import::LoadedRoadGraph loaded;
    std::string error;
    if (Import::mapFileKind(settings.mapFile) == Import::MapFileKind::GraphFile) {
        if (!Import::loadRoadGraph(settings.mapFile, loadOptions, loaded, error)) {
            std::cout << "\033[31mERROR: " << error << "\033[0m" << std::endl;
            return 1;
        }
    } else {
        // Converted once; later starts map the graph file.
        Import::ConvertedMapLoad how;
        if (!Import::loadConvertedMap(settings.mapFile, loadOptions, settings.cacheFolder, loaded,
                                      how, error)) {
            std::cout << "\033[31mERROR: " << error << "\033[0m" << std::endl;
            return 1;
        }
        if (how.reused)
            std::cout << "Mapping " << how.graphFile << ", converted from " << settings.mapFile
                      << " at an earlier start." << std::endl;
        if (!how.stale.empty())
            std::cout << "Converted again: " << how.stale << "." << std::endl;
        if (how.kept)
            std::cout << "Converted " << settings.mapFile << " into " << how.graphFile
                      << "; later starts map it while the map is unchanged." << std::endl;
        if (!how.reused && !how.kept)
            std::cout << "Could not keep the converted map (" << how.notKept
                      << "); it is imported at every start (-k <folder> keeps it elsewhere)."
                      << std::endl;
    }
    describe(settings.mapFile, loaded);
    // A graph file is served from its mapping, so the file just mapped must
    // not be written in place from now on (stores into it below go by rename).
    const Orvane::MapFileWatch mapFile =
        loaded.file ? Orvane::MapFileWatch(loaded.file->path()) : Orvane::MapFileWatch();
    const Graph::RoadGraph& graph = loaded.graph;
    const std::vector<Geometry::Point>& points = graph.positions();

    // What each algorithm serves from: published here or later.
    PendingHierarchy travelTimeHierarchy(Graph::Metric::TravelTime);
    PendingHierarchy lengthHierarchy(Graph::Metric::Length);
    PendingLandmarks travelTimeLandmarks(Graph::Metric::TravelTime);
    PendingLandmarks lengthLandmarks(Graph::Metric::Length);
    PendingCustomization travelTimeCustomized(Graph::Metric::TravelTime);
    PendingCustomization lengthCustomized(Graph::Metric::Length);

    // The coordinate tree, the road overview and the algorithms (A*'s bound
    // looks at every arc) need the graph alone: they are made side by side
    // with the checks of what the file stores (each a tenth of a second or
    // more at a million nodes, partly on one core).
    std::optional<Tree> tree;
    std::optional<RoadOverviewServlet> roadOverview;
    std::vector<RouteListing> routes;
    std::optional<IsochroneAlgorithm> isochrone;
    std::vector<std::thread> graphBuilds;
    graphBuilds.emplace_back([&] {
        tree.emplace(points, 10);
        // Every query runs in a forked child; what no longer changes is
        // kept out of what fork() copies.
        tree->shareWithChildren();
    });
    graphBuilds.emplace_back([&] { roadOverview.emplace(graph); });
    graphBuilds.emplace_back([&] {
        routes =
            makeRouteAlgorithms({graph, travelTimeHierarchy, lengthHierarchy, travelTimeLandmarks,
                                 lengthLandmarks, travelTimeCustomized, lengthCustomized});
        isochrone.emplace(graph, travelTimeHierarchy, lengthHierarchy);
    });
    const auto joinGraphBuilds = [&] {
        for (std::thread& build : graphBuilds)
            build.join();
        graphBuilds.clear();
    };

    // What the graph file holds is served at once; what it lacks is built
    // behind the listening server, whose other algorithms serve meanwhile.
    // The stored landmarks are read and checked side by side here; the
    // stored hierarchies, whose checks look at every arc of each (seconds
    // at a million nodes), are checked behind the listening server too, and
    // their queries wait for them.
    struct StoredLandmarks {
        Routing::Landmarks set;
        Routing::LandmarkLoad load = Routing::LandmarkLoad::Absent;
        std::string error;
    };
    StoredLandmarks storedLandmarks[2];
    if (loaded.file) {
        std::vector<std::thread> loads;
        for (int m = 0; m < 2; ++m) {
            const Graph::Metric metric = m == 0 ? Graph::Metric::TravelTime : Graph::Metric::Length;
            loads.emplace_back([&, m, metric] {
                StoredLandmarks& stored = storedLandmarks[m];
                stored.load =
                    Routing::loadLandmarks(*loaded.file, graph, metric, stored.set, stored.error);
            });
        }
        for (std::thread& load : loads)
            load.join();
    }
    const std::string notBuilt =
        "the server was started with -b none" +
        (loaded.file ? "; orvane-graph contract " + loaded.file->path() + " builds it."
                     : std::string("."));
    std::vector<PendingHierarchy*> missing, stored;
    for (PendingHierarchy* pending : {&travelTimeHierarchy, &lengthHierarchy}) {
        const std::string name = Graph::metricName(pending->metric());
        if (loaded.file && Routing::holdsContractionHierarchy(*loaded.file, pending->metric())) {
            std::cout << "Contraction hierarchy for " << name << " found in " << loaded.file->path()
                      << "; it is checked after the start, and its queries wait for it."
                      << std::endl;
            stored.push_back(pending);
        } else if (settings.buildHierarchies) {
            std::cout << "Contraction hierarchy for " << name
                      << " is built after the start; its queries wait for it." << std::endl;
            missing.push_back(pending);
        } else {
            std::cout << "Contraction hierarchy for " << name << " not built (-b none)."
                      << std::endl;
            pending->unavailable(notBuilt);
        }
    }
    // The landmarks likewise, but for a map served from memory: they are
    // selected before listening then, since the builder stores them into
    // the graph file.
    std::vector<PendingLandmarks*> missingLandmarks;
    if (!loaded.file) {
        std::vector<Routing::Landmarks> selected =
            Routing::loadOrSelectLandmarks(graph, nullptr, std::cout);
        for (Routing::Landmarks& set : selected)
            set.shareWithChildren();
        travelTimeLandmarks.publish(std::move(selected[0]));
        lengthLandmarks.publish(std::move(selected[1]));
    } else {
        for (PendingLandmarks* pending : {&travelTimeLandmarks, &lengthLandmarks}) {
            StoredLandmarks& stored = storedLandmarks[pending == &travelTimeLandmarks ? 0 : 1];
            Routing::Landmarks& set = stored.set;
            const Routing::LandmarkLoad load = stored.load;
            error = stored.error;
            const std::string name = Graph::metricName(pending->metric());
            if (load == Routing::LandmarkLoad::Loaded) {
                std::cout << "Landmarks for " << name << " read from " << loaded.file->path() << "."
                          << std::endl;
                pending->publish(std::move(set));
                continue;
            }
            if (load == Routing::LandmarkLoad::Refused)
                std::cout << "Ignoring stored landmarks: " << error << "." << std::endl;
            if (settings.buildHierarchies) {
                std::cout << "Landmarks for " << name
                          << " are selected after the start; ALT's queries wait for them."
                          << std::endl;
                missingLandmarks = {&travelTimeLandmarks, &lengthLandmarks};
            } else {
                std::cout << "Landmarks for " << name << " not selected (-b none)." << std::endl;
                pending->unavailable("the server was started with -b none; orvane-graph "
                                     "landmarks " +
                                     loaded.file->path() + " selects them.");
            }
        }
    }
    // Forked by the run host, which has no other thread then.
    std::optional<Orvane::BackgroundContraction> contraction;
    if (!missing.empty() || !missingLandmarks.empty() ||
        (settings.buildHierarchies && !stored.empty()))
        contraction.emplace(graph, loaded.file ? loaded.file->path() : std::string(), missing,
                            missingLandmarks,
                            settings.buildHierarchies ? stored : std::vector<PendingHierarchy*>());
    // A stored hierarchy that fails its check is what a missing one is.
    std::optional<Orvane::StoredHierarchyCheck> check;
    if (!stored.empty())
        check.emplace(*loaded.file, graph, stored,
                      [&](PendingHierarchy& pending, const std::string& refusal) {
                          const std::string name = Graph::metricName(pending.metric());
                          if (refusal.empty()) {
                              Orvane::sayWhole("Contraction hierarchy for " + name + " read from " +
                                               loaded.file->path() + ".\n");
                              if (contraction)
                                  contraction->settle(pending.metric(), false);
                              return;
                          }
                          std::string said = "Ignoring a stored hierarchy: " + refusal + ".\n";
                          if (!contraction) {
                              pending.unavailable(notBuilt);
                              Orvane::sayWhole(said + "Contraction hierarchy for " + name +
                                               " not built (-b none).\n");
                              return;
                          }
                          pending.building(0.0);
                          Orvane::sayWhole(said + "Contraction hierarchy for " + name +
                                           " is built after the start; its queries wait for it.\n");
                          if (!contraction->settle(pending.metric(), true))
                              pending.unavailable("its build could not start.");
                      });
    // The customizable hierarchy likewise, on a thread of the server: its
    // topology is stored like the landmarks, its metrics are customized at
    // every start (also with -b none, where the file holds the topology).
    std::optional<Orvane::CCHPreparation> customization;
    const bool topologyStored = loaded.file && loaded.file->findSection("cch.header") != nullptr;
    if (settings.buildHierarchies || topologyStored) {
        std::cout << "Customizable contraction hierarchy "
                  << (topologyStored ? "customized" : "ordered and customized")
                  << " after the start; its queries wait for it." << std::endl;
        customization.emplace(graph, loaded.file ? &*loaded.file : nullptr,
                              settings.buildHierarchies, travelTimeCustomized, lengthCustomized);
    } else {
        std::cout << "Customizable contraction hierarchy not ordered (-b none)." << std::endl;
        const std::string reason =
            "the server was started with -b none" +
            (loaded.file ? "; a start without it orders the nodes and stores the order in " +
                               loaded.file->path() + "."
                         : std::string("."));
        travelTimeCustomized.unavailable(reason);
        lengthCustomized.unavailable(reason);
    }

    Orvane::HTTPServer server(true, settings.limits);
    server.SetRootDirectory(settings.rootDirectory);

    joinGraphBuilds();
    graph.shareWithChildren();

    HelloWorld helloWorld;
    std::vector<Orvane::AlgorithmListing> listings{
        {"halloWorldServlet", "Hello World!", helloWorld}};
    for (const RouteListing& route : routes)
        listings.push_back({route.key, route.name, *route.algorithm});
    listings.push_back({"isochrone", "Isochrone (one-to-all within a budget)", *isochrone});
    Orvane::StandardServlets<Tree, SnappingQueryServlet<Tree>> servlets(
        server, points, *tree, listings, settings.maxSnapDistanceInM, &mapFile);
    // What the page needs beside the algorithms: the roads to draw where it
    // has no tiles, the road segment under a click (to close it), which
    // entries are the demonstration's, and where an algorithm is known to
    // be weak.
    server.RegisterServlet(&*roadOverview);
    RoadSegmentServlet roadSegment(graph, *tree, settings.maxSnapDistanceInM, &mapFile);
    server.RegisterServlet(&roadSegment);
    servlets.Catalogue().markDemonstration("halloWorldServlet");
    servlets.Catalogue().markDemonstration("jsonservlet");
    servlets.Catalogue().addNote(
        "astar", "travelTime", "true",
        "Weak bound for travel times: the straight line at the top speed underestimates most "
        "routes, so on large networks A* settles nearly as many nodes as Dijkstra, at a higher "
        "cost per node. Try lengths (travelTime off).");

    // The hierarchies, landmarks and customizations published after the
    // start, and the slots' workspaces, must be in the memory the runs are
    // forked from: the run host's, which makes them once it is forked (the
    // listening process runs no algorithm).
    std::atomic<bool> stopPopulating{false};
    std::thread populating;
    server.UseRunHost(
        [&] {
            if (contraction && contraction->fork())
                contraction->go();
            if (check)
                check->go();
            if (customization)
                customization->go();
            // Behind the listening server: the graph file's mapping goes into
            // 2 MiB pages (a forked run then maps the graph and the
            // hierarchies with a fault per 2 MiB it reads, not per 64 KiB),
            // and the slots' workspaces (gigabytes at a million nodes, for
            // every algorithm and slot) are written, the lowest slot first; a
            // run on a slot not yet written pays for the pages it touches.
            populating = std::thread([&] {
                setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
                if (loaded.file)
                    loaded.file->mapInHugePages(&stopPopulating);
                servlets.populateSlots(stopPopulating);
            });
        },
        [&] {
            stopPopulating = true;
            if (populating.joinable())
                populating.join();
            // Before the build it may hand a hierarchy to.
            if (check)
                check->wait();
            if (contraction)
                contraction->stop();
        });
    if (!server.Start(settings.port, true))
        return 1;
    Orvane::runConsole(server);
    Orvane::stopServer(server);
    if (customization && !customization->finished()) {
        // Its threads still read the graph, for minutes at a country's size:
        // the process ends without unwinding what they use.
        std::cout << std::flush;
        std::_Exit(0);
    }
    return 0;
}
