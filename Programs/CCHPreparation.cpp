/*
 * Runs the whole preparation on one worker thread: go() starts prepare(), which obtains a
 * topology, moves it into the object, then customizes and publishes travel time and length in
 * turn. Progress and failures reach waiting queries through the two pending objects and the
 * console through a stream that hands over whole pieces. The atomic flag set at the end of
 * prepare() is what finished() reads, on failure as well as on success.
 */
#include "Programs/CCHPreparation.h"

#include "Routing/CustomizableContractionHierarchy/CCHMetric.h"
#include "Routing/CustomizableContractionHierarchy/CCHStorage.h"
#include "Server/Console.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Orvane {

namespace {

// Console lines from a thread of a server that forks at any moment: each
// flushed piece goes out in one write, so that no child finds half of it in
// the console's buffer and prints it again.
class ConsoleLines : public std::stringbuf {
protected:
    // Runs at each flush, such as the one std::endl makes. The buffer is emptied afterwards, or
    // the next flush would print the earlier text again.
    int sync() override {
        sayWhole(str());
        str("");
        return 0;
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

CCHPreparation::CCHPreparation(const Graph::RoadGraph& graph, const Graph::GraphFile* file,
                               bool order, PendingCustomization& travelTime,
                               PendingCustomization& length)
    : graph(graph), file(file), order(order), pending{&travelTime, &length} {}

CCHPreparation::~CCHPreparation() {
    if (worker.joinable())
        worker.join();
}

// A second call does nothing while a worker exists; assigning to a joinable std::thread would
// terminate the process.
void CCHPreparation::go() {
    if (!worker.joinable() && !finished())
        worker = std::thread([this] { prepare(); });
}

void CCHPreparation::prepare() {
    // Queries come first; the threads it starts inherit this.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    ConsoleLines lines;
    std::ostream console(&lines);
    // An empty value counts as unset. Otherwise the file is looked for every 20 ms, before any
    // topology is read or made.
    if (const char* hold = std::getenv(holdVariable); hold != nullptr && *hold != '\0') {
        struct stat held;
        while (stat(hold, &held) != 0)
            usleep(20000);
    }
    try {
        std::string error;
        Routing::CCHTopology made;
        if (order) {
            // Both metrics share the one topology, so both report its progress: a share of 0.4
            // shows as ordering(0.4), and 1.0 switches them to eliminating.
            made = Routing::loadOrBuildCCHTopology(graph, file, console, [this](double share) {
                for (PendingCustomization* metric : pending) {
                    if (share < 1.0)
                        metric->ordering(share);
                    else
                        metric->eliminating();
                }
            });
        } else {
            const Routing::CCHTopologyLoad load =
                file != nullptr ? Routing::loadCCHTopology(*file, graph, made, error)
                                : Routing::CCHTopologyLoad::Absent;
            if (load != Routing::CCHTopologyLoad::Loaded) {
                const std::string reason =
                    load == Routing::CCHTopologyLoad::Refused
                        ? "its stored topology is refused (" + error +
                              ") and the server was started with -b none."
                        : std::string("the server was started with -b none.");
                for (PendingCustomization* metric : pending)
                    metric->unavailable(reason);
                console << "Customizable contraction hierarchy not prepared: " << reason
                        << std::endl;
                // This return skips the store at the end, so finished() would stay false without
                // this one.
                done.store(true, std::memory_order_release);
                return;
            }
            console << "Customizable contraction hierarchy topology read from " << file->path()
                    << "." << std::endl;
        }
        // Moved to the member before any customization, since these refer to it after the local
        // variable is gone.
        topology = std::make_unique<Routing::CCHTopology>(std::move(made));
        topology->shareWithChildren();
        pending[1]->after(pending[0]->metric());
        for (PendingCustomization* metric : pending) {
            metric->customizing();
            const auto start = std::chrono::steady_clock::now();
            Routing::CCHMetric customized(*topology, graph, metric->metric());
            customized.shareWithChildren();
            metric->publish(std::move(customized));
            char line[160];
            std::snprintf(line, sizeof line, "Customized the hierarchy for %s in %.2f s.",
                          Graph::metricName(metric->metric()), secondsSince(start));
            console << line << std::endl;
        }
    } catch (const std::exception& failure) {
        // A metric already published stays in use: if length fails after travel time was
        // published, only length becomes unavailable.
        for (PendingCustomization* metric : pending)
            if (metric->ready() == nullptr)
                metric->unavailable(std::string("its preparation failed: ") + failure.what() + ".");
        console << "\033[31mERROR: the customizable contraction hierarchy could not be prepared: "
                << failure.what() << ".\033[0m" << std::endl;
    }
    // The release store pairs with the acquire load in finished(): whoever sees true also sees
    // everything this thread wrote before it.
    done.store(true, std::memory_order_release);
}

} // namespace Orvane
