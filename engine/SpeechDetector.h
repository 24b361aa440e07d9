#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quelm {

// Reports, for stretches of the engine's 16 kHz stream, whether they hold speech.
class SpeechDetector {
public:
    // (start sample, end sample, speech) or (0, 0, nothing) for a failure.
    // May be called on any thread.
    using Report = std::function<void(std::int64_t start, std::int64_t end, std::optional<bool> speech)>;
    virtual ~SpeechDetector() = default;
    // Called on the audio thread with a copy of each chunk's 16 kHz output; only queues work.
    virtual void analyze(std::string pcm) = 0;
    // Drains the analysis; completion runs once, later, on the main thread.
    virtual void finish(std::function<void()> completion) = 0;
};

// Makes the detector of one run.
using SpeechDetectorFactory = std::function<std::shared_ptr<SpeechDetector>(SpeechDetector::Report)>;

}  // namespace quelm
