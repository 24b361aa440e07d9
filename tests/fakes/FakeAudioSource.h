#pragma once

#include "audio/AudioSource.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quelm {

// An audio source a test drives by hand: it holds each start until the test
// answers it, and delivers chunks and stop reports when told to.
class FakeAudioSource final : public AudioSource {
public:
    explicit FakeAudioSource(int rate = 48000) : rate_(rate) {}

    int sampleRate() const override { return rate_; }
    void setSampleRate(int rate) { rate_ = rate; }

    void start(std::function<void(std::string error)> done) override {
        std::lock_guard g(mutex_);
        ++starts;
        pendingStarts_.push_back(std::move(done));
    }
    void stop() override {
        std::lock_guard g(mutex_);
        ++stops;
        delivering_ = false;
    }

    void select(const InputChoice& choice) override {
        std::lock_guard g(mutex_);
        selected = choice;
    }

    // Answers the oldest start still waiting; false when none waits.
    bool succeed() { return answer({}); }
    bool fail(std::string error = "capture failed") { return answer(std::move(error)); }
    std::size_t waitingStarts() const {
        std::lock_guard g(mutex_);
        return pendingStarts_.size();
    }
    bool delivering() const {
        std::lock_guard g(mutex_);
        return delivering_;
    }

    // Hands a chunk to onPCM, as the capture thread would.
    void deliver(std::string_view pcm) {
        if (onPCM) onPCM(pcm);
    }
    void reportStopped(const std::string& reason) {
        if (onStopped) onStopped(reason);
    }
    void report(SourceEvent event) {
        if (onEvent) onEvent(event);
    }

    int starts = 0;
    int stops = 0;
    InputChoice selected;  // what the last select() chose

private:
    bool answer(std::string error) {
        std::function<void(std::string)> done;
        {
            std::lock_guard g(mutex_);
            if (pendingStarts_.empty()) return false;
            done = std::move(pendingStarts_.front());
            pendingStarts_.erase(pendingStarts_.begin());
            if (error.empty()) delivering_ = true;
        }
        done(std::move(error));
        return true;
    }

    int rate_;
    mutable std::mutex mutex_;
    std::vector<std::function<void(std::string)>> pendingStarts_;
    bool delivering_ = false;
};

}  // namespace quelm
