#pragma once

#include "sim/SourceRecording.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quelm::sim {

// Finds where a piece of request audio lies in the source recording, by its
// content: the loudness contours (10 ms frames, in dB) are matched first, over a
// distinctive stretch of the request, then the waveforms settle the exact sample.
// Coding loss, level-free silence and AAC's leading priming do not disturb it.
class AudioLocator {
public:
    static constexpr int kFrame = 160;  // 10 ms at 16 kHz

    struct Match {
        // Source sample that lines up with the request's first sample (may be
        // negative when the request starts with priming before the recording).
        std::int64_t offset = 0;
        // Root-mean-square difference of the two contours, dB.
        double contourErrorDb = 0;
    };
    enum class Outcome { found, silent, notFound };
    struct Result {
        Outcome outcome = Outcome::notFound;
        Match match;
    };

    explicit AudioLocator(const SourceRecording& source);

    // `near`: a source sample where the request probably lies (the end of the
    // previous one); searched first, then the whole recording.
    Result locate(const std::vector<float>& request, std::optional<std::int64_t> near = std::nullopt) const;

private:
    float sourceFrame(std::int64_t k) const;
    float sourceCoarse(std::int64_t k) const;
    // Mean squared contour error of the request frames [from, to) placed at source frame o.
    double fineError(const std::vector<float>& env, std::size_t from, std::size_t to, std::int64_t o) const;
    std::int64_t refineSamples(const std::vector<float>& request, const std::vector<float>& env,
                               std::int64_t offset) const;

    const SourceRecording& source_;
    std::vector<float> env_;     // dB per frame
    std::vector<float> coarse_;  // mean of 4 frames starting at each frame
};

// Loudness contour: dB of the mean square of each whole 10 ms frame, floored.
std::vector<float> loudnessContour(const std::vector<float>& samples);

}  // namespace quelm::sim
