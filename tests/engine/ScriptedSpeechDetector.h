#pragma once

#include "engine/SpeechDetector.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quelm {

// A speech detector the test drives: it records what the engine hands it and keeps
// the finish completions for the test to run.
class ScriptedSpeechDetector final : public SpeechDetector {
public:
    explicit ScriptedSpeechDetector(Report r) : report(std::move(r)) {}

    void analyze(std::string pcm) override {
        chunks.fetch_add(1);
        bytes.fetch_add(pcm.size());
        std::lock_guard g(mutex);
        if (keepAudio) audio += pcm;
        if (reportEveryChunk) report(0, static_cast<std::int64_t>(bytes.load() / 2), true);
    }
    void finish(std::function<void()> completion) override { completions.push_back(std::move(completion)); }

    const Report report;
    std::atomic<std::size_t> chunks{0};
    std::atomic<std::size_t> bytes{0};
    std::mutex mutex;
    bool keepAudio = false;
    bool reportEveryChunk = false;  // calls report from the feeding thread
    std::string audio;
    std::vector<std::function<void()>> completions;  // main thread only
};

// Makes scripted detectors and keeps them for the test (the factory runs on the main thread).
struct ScriptedDetectorFactory {
    std::vector<std::shared_ptr<ScriptedSpeechDetector>> made;
    bool keepAudio = false;
    bool reportEveryChunk = false;

    SpeechDetectorFactory make() {
        return [this](SpeechDetector::Report r) {
            auto d = std::make_shared<ScriptedSpeechDetector>(std::move(r));
            d->keepAudio = keepAudio;
            d->reportEveryChunk = reportEveryChunk;
            made.push_back(d);
            return d;
        };
    }
};

}  // namespace quelm
