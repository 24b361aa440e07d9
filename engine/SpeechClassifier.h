#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace quelm {

// Judges short windows of 16 kHz mono audio for speech. One instance serves one
// stream: windows are handed over in stream order, from one thread at a time.
class SpeechClassifier {
public:
    virtual ~SpeechClassifier() = default;
    // Confidence in [0, 1] that the window (normally one second) holds speech;
    // nothing when the classifier failed and can judge no more.
    virtual std::optional<double> classify(std::span<const std::int16_t> window) = 0;
};

// Sets up the classifier of one stream; a null result means set-up failed.
using SpeechClassifierFactory = std::function<std::unique_ptr<SpeechClassifier>()>;

}  // namespace quelm
