#pragma once

#include "Algorithms/AlgorithmUnavailable.h"
#include "DataStructures/Graph/Metric.h"
#include "Utilities/Assert.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Data of one metric that a server may still be preparing (a contraction
// hierarchy, landmarks): there, on its way, or not to be had (with the
// reason).
//
// One thread of the server's process changes it while request children are
// forked at any moment, so a child must see either the state before a change
// or the one after: every state lives in an object that is complete before
// an atomic pointer names it and that never changes afterwards. Children
// only read.
template <typename T> class Pending {
public:
    // `subject` starts the messages: "The contraction hierarchy for travel
    // time (ms) is", "The landmarks for length (cm) are".
    Pending(Graph::Metric metric, std::string subject)
        : dataMetric(metric), subject(std::move(subject)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    Graph::Metric metric() const { return dataMetric; }

    // The data to answer on from now on; published once.
    void publish(T data) {
        ORVANE_ASSERT(data.metric() == dataMetric, subject << " published for another metric");
        const std::lock_guard<std::mutex> lock(changing);
        ORVANE_ASSERT(!held, subject << " published twice");
        held = std::make_unique<T>(std::move(data));
        current.store(held.get(), std::memory_order_release);
    }

    // On its way: "<subject> <progress>; try again in a moment.", and the
    // client is told when to ask again.
    void waiting(const std::string& progress) {
        setMissing({subject + " " + progress + "; try again in a moment.", retryWhileWaiting});
    }

    // It will not come: "<subject> not available: <reason>".
    void unavailable(const std::string& reason) {
        setMissing({subject + " not available: " + reason, 0});
    }

    // Null until published; then the same object for as long as this lives.
    const T* ready() const { return current.load(std::memory_order_acquire); }

    // Throws AlgorithmUnavailable saying why the data is not there (on its
    // way, or not available and why) unless it is ready.
    const T& get() const {
        if (const T* data = ready())
            return *data;
        const Missing* state = missing.load(std::memory_order_acquire);
        if (state == nullptr)
            throw AlgorithmUnavailable(subject + " not there yet.", retryWhileWaiting);
        throw AlgorithmUnavailable(state->message, state->retryAfterSeconds);
    }

protected:
    // How far a preparation is, `share` (0 to 1) as "42 %": whole per cents,
    // rounded down, and "100 %" only once the data is there.
    static std::string percentText(double share) {
        const int percent = static_cast<int>(std::floor(share * 100.0));
        return std::to_string(percent < 0 ? 0 : percent > 99 ? 99 : percent) + " %";
    }

private:
    // What a client waits before asking again while the data is prepared.
    static constexpr int retryWhileWaiting = 5;

    struct Missing {
        std::string message;
        int retryAfterSeconds;
    };

    void setMissing(Missing state) {
        const std::lock_guard<std::mutex> lock(changing);
        const Missing* previous = missing.load(std::memory_order_relaxed);
        if (previous != nullptr && previous->message == state.message)
            return;
        states.push_back(std::make_unique<const Missing>(std::move(state)));
        missing.store(states.back().get(), std::memory_order_release);
    }

    const Graph::Metric dataMetric;
    const std::string subject;
    std::atomic<const T*> current{nullptr};
    std::atomic<const Missing*> missing{nullptr};
    // Every state ever named above: a child may still be reading any of them
    // in its copy, and the parent keeps them so that each pointer stays valid.
    std::mutex changing;
    std::unique_ptr<T> held;
    std::vector<std::unique_ptr<const Missing>> states;
};
