// Intake: the rolling 16 kHz buffer fed from the audio thread, and pause landing.
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

constexpr std::size_t bytesPerSecond = 32000;  // 16 kHz, 16-bit mono

}  // namespace

void WindowTranslator::feed(std::string_view chunk) {
    if (chunk.size() < 2) return;
    std::string out;
    std::shared_ptr<SpeechDetector> detector;
    {
        std::lock_guard g(lock);
        out.reserve(static_cast<std::size_t>(static_cast<double>(chunk.size() / 2) / resampler.ratio()) * 2 + 2);
        resampler.process(chunk, out);
        pcm.append(out);
        const auto produced = static_cast<std::int64_t>(out.size() / 2);
        if (profile.freshAudioOnly && !profile.utterance) audioRequests.samples += produced;
        if (!out.empty()) detector = speechDetector;
        const int keepSec = profile.utterance ? uttKeepSec : static_cast<int>(profile.window.count());
        pcm.keepNewest(static_cast<std::size_t>(std::max(keepSec, 0)) * bytesPerSecond);
        if (profile.utterance) {
            // The frame logic sees the chunk in pcm before absSamples counts it.
            std::vector<UtteranceSegmenter::Event> events;
            segmenter.feed(out, events);
            segmentEvents(events);
            absSamples += produced;
        }
    }
    // Outside the lock: the detector only queues the copy, but it has locks of its own.
    if (detector) detector->analyze(std::move(out));
}

void WindowTranslator::checkPauseLanding() {
    if (!running || finishing || !profile.pauseLand || !pending) return;
    bool paused;
    {
        // Measured in place: a copy of the buffer would cost more than the measuring.
        std::lock_guard g(lock);
        paused = LevelMeter::pausedAtEnd(pcm.view());
    }
    if (paused) {
        const PendingLine line = *pending;
        landPending(line.src, line.dst, line.spk, line.lastGrow);
        if (!releaseTimer) startReleaseTimer();
        updateWorking();
    }
}

}  // namespace quelm
