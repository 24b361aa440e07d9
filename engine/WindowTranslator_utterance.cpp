// Utterances: the segmenter's cuts become audio on its way to the service.
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>

namespace quelm {

// Speech start and end are posted to the scheduler as an interim "…" or a cleared interim, each
// shown only if the run still goes on. Cuts become utterance audio at once.
void WindowTranslator::segmentEvents(const std::vector<UtteranceSegmenter::Event>& events) {
    using Kind = UtteranceSegmenter::Event::Kind;
    for (const auto& event : events) {
        switch (event.kind) {
            case Kind::speechStarted:
            case Kind::speechEnded:
                scheduler.post([weak = weak_from_this(), started = event.kind == Kind::speechStarted] {
                    auto self = weak.lock();
                    if (self && self->running && self->onInterim) self->onInterim(started ? "…" : "", "");
                });
                break;
            case Kind::cut:
                sendSegment(event.cut.start, event.cut.end);
                break;
        }
    }
}

// Turns a frame range into bytes of the buffered PCM. a is the absolute count of samples received,
// and b is the absolute index of the oldest buffered sample. For example, with a = 100000 and
// 40000 samples buffered, b is 60000, so a cut starting at sample 55000 is clamped to 60000 and
// copied from byte 0. Spans of 8000 samples or fewer give nothing.
std::optional<std::string> WindowTranslator::cutSegment(int startFrame, int endFrame) {
    const std::int64_t a = absSamples;
    const std::int64_t b = a - static_cast<std::int64_t>(pcm.size() / 2);
    const std::int64_t end = std::min<std::int64_t>(a, std::int64_t(endFrame) * UtteranceSegmenter::frameSamples);
    const std::int64_t start = std::max<std::int64_t>(std::int64_t(startFrame) * UtteranceSegmenter::frameSamples, b);
    if (end - start < 8001) return std::nullopt;
    return pcm.copy(static_cast<std::size_t>(start - b) * 2, static_cast<std::size_t>(end - b) * 2);
}

void WindowTranslator::sendSegment(int startFrame, int endFrame) {
    auto audio = cutSegment(startFrame, endFrame);
    if (!audio) return;
    // The audio after the cut's end arrived after its speech ended: that long before now.
    const double behind =
        static_cast<double>(std::max<std::int64_t>(0, absSamples - std::int64_t(endFrame) * UtteranceSegmenter::frameSamples)) / outRate;
    // Posted, so sendUtterance runs on the scheduler rather than in this caller.
    scheduler.post([weak = weak_from_this(), audio = std::move(*audio), behind]() mutable {
        if (auto self = weak.lock()) self->sendUtterance(std::move(audio), self->scheduler.now() - behind);
    });
}

void WindowTranslator::releaseHeldUtterance() {
    std::lock_guard guard(lock);
    if (auto cut = segmenter.releaseHeld()) sendSegment(cut->start, cut->end);
}

// Unlike a released cut, the flushed one is returned to the caller instead of being sent.
std::optional<std::string> WindowTranslator::flushUtterance() {
    std::lock_guard guard(lock);
    auto cut = segmenter.flush();
    if (!cut) return std::nullopt;
    return cutSegment(cut->start, cut->end);
}

}  // namespace quelm
