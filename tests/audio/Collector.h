#pragma once

#include "audio/AudioSource.h"
#include "tests/audio/TestSignal.h"

#include <pthread.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace quelm {

// Collects what an audio source delivers on its own thread.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::string pcm;
    std::size_t chunks = 0;
    std::size_t largestChunk = 0;
    std::vector<std::string> stops;
    std::vector<SourceEvent> events;
    std::string threadName;
    bool stopCalled = false;    // set by the test once stop() has returned
    bool pcmAfterStop = false;  // a chunk came after that

    void attach(AudioSource& source) {
        source.onPCM = [this](std::string_view chunk) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex);
            if (stopCalled) pcmAfterStop = true;
            threadName = name;
            pcm.append(chunk);
            ++chunks;
            largestChunk = std::max(largestChunk, chunk.size());
            changed.notify_all();
        };
        source.onStopped = [this](const std::string& reason) {
            std::lock_guard lock(mutex);
            stops.push_back(reason);
            changed.notify_all();
        };
        source.onEvent = [this](SourceEvent event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            changed.notify_all();
        };
    }
    template <class Pred>
    bool waitFor(Pred pred, double seconds = 5) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }
    std::size_t bytes() {
        std::lock_guard lock(mutex);
        return pcm.size();
    }
    // How often `event` came; with the mutex held (inside waitFor), `locked` says so.
    std::size_t count(SourceEvent event, bool locked = false) {
        std::unique_lock lock(mutex, std::defer_lock);
        if (!locked) lock.lock();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    void clear() {
        std::lock_guard lock(mutex);
        pcm.clear();
    }
};

// Starts a source and waits for its answer ("start never answered" after `seconds`).
inline std::string startAndWait(AudioSource& source, double seconds = 10) {
    auto result = std::make_shared<std::promise<std::string>>();
    source.start([result](std::string error) { result->set_value(std::move(error)); });
    auto f = result->get_future();
    if (f.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) return "start never answered";
    return f.get();
}

// Waits until `reference` is found in what was collected (correlation above 0.9),
// looking again after each further second of capture at `rate` (16-bit mono), for up
// to `seconds`: a loopback through the sound server can lag by seconds on a busy machine.
// Returns the best match seen.
inline testsignal::Match waitToHear(Collector& got, const std::vector<float>& reference, int rate,
                                    std::size_t seconds = 8, std::size_t radius = 2000) {
    const std::size_t from = got.bytes();
    testsignal::Match match{};
    for (std::size_t s = 1; s <= seconds && match.correlation <= 0.9; ++s) {
        if (!got.waitFor([&] { return got.pcm.size() >= from + s * std::size_t(rate) * 2; }, 10)) break;
        std::lock_guard lock(got.mutex);
        match = testsignal::find(testsignal::samples(got.pcm), reference, radius);
    }
    return match;
}

}  // namespace quelm
