// Utterance segmentation: 100 ms frame levels, cuts at pauses and at 8 seconds.
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

// Durations in whole 100 ms frames, so that comparisons at the limits are exact.
constexpr int frames(double seconds) { return static_cast<int>(seconds * 10 + 0.5); }

// The reference level compares a frame with the last 10 s in blocks of 2 s.
constexpr int kReferenceBlockFrames = 20;
constexpr int kReferenceHistoryFrames = 100;

}  // namespace

void WindowTranslator::frameFeed(const std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.data());
    const std::size_t n = out.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
        uttAcc += double(s) * double(s);
        if (++uttAccN == uttFrameSamples) {
            double x = std::sqrt(uttAcc / uttAccN);
            uttAcc = 0;
            uttAccN = 0;
            frameStep(x);
        }
    }
}

double WindowTranslator::referenceLevel(std::size_t i) const {
    constexpr std::size_t block = kReferenceBlockFrames;
    constexpr std::size_t history = kReferenceHistoryFrames;
    double best = 0;
    for (std::size_t b = i > history ? i - history : 0; b + block <= i + 1 && b + block <= uttRms.size(); b += block) {
        double sum = 0;
        for (std::size_t k = b; k < b + block; ++k) sum += uttRms[k] * uttRms[k];
        best = std::max(best, std::sqrt(sum / block));
    }
    return best;
}

bool WindowTranslator::judgedLate(int k) const {
    // The blocks behind frame k's reference: from max(0, k - 100), whole blocks ending
    // by k + 1. Sliding (k >= 100) the newest ends at k, right behind the frame; counted
    // from the run's start, it can end up to a block earlier, or not exist yet.
    const int first = std::max(0, k - kReferenceHistoryFrames);
    const int blocks = (k + 1 - first) / kReferenceBlockFrames;
    return blocks == 0 || first + blocks * kReferenceBlockFrames < k;
}

std::optional<std::pair<int, int>> WindowTranslator::unjudgedSpeech(int i, double ref) const {
    // At the start of a run there is no 2-second block to judge a frame against, and
    // in the first 10 s the blocks are counted from the run's start: speech can go on
    // for up to a block (or even end) before a block holding it is complete. Those
    // frames are judged again against the reference that block now gives, or a
    // session started mid-sentence would lose its first seconds, and a short phrase
    // early in a run would be lost whole.
    const int from = std::max(uttRejudgeFrom, i - kReferenceBlockFrames + 1);
    // Once the blocks slide no frame is judged late: nothing to look at.
    if (ref <= silenceRMS || from >= kReferenceHistoryFrames) return std::nullopt;
    std::optional<std::pair<int, int>> found;
    for (int k = from; k < i; ++k) {
        const double level = uttRms[static_cast<std::size_t>(k)];
        if (!judgedLate(k) || level <= std::max(silenceRMS, 0.25 * ref)) continue;
        if (!found) found = std::make_pair(k, k);
        found->second = k;
    }
    return found;
}

void WindowTranslator::frameStep(double x) {
    const int i = static_cast<int>(uttRms.size());
    uttRms.push_back(x);
    const double ref = referenceLevel(static_cast<std::size_t>(i));
    const bool speech = x > std::max(silenceRMS, 0.25 * ref) && ref > silenceRMS;

    if (!uttStart) {
        const auto unjudged = unjudgedSpeech(i, ref);
        if (!speech && !unjudged) return;
        uttStart = std::max(0, (unjudged ? unjudged->first : i) - frames(uttLeadSec));
        uttLastSpeech = speech ? i : unjudged->second;
        scheduler.post([weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->running && self->onInterim) self->onInterim("…", "");
        });
        // Speech found only on looking back may be over already: the pause rule below
        // decides at once.
        if (speech) return;
    }

    int s = *uttStart;
    if (speech) uttLastSpeech = i;
    if (i - uttLastSpeech >= frames(pauseSec)) {
        uttStart.reset();
        uttRejudgeFrom = i + 1;  // what came before belonged to this utterance
        closeUtterance(s, uttLastSpeech + frames(uttTailSec));
        return;
    }
    if (i - s < frames(uttMaxSec)) return;

    // Forced cut: the quietest frame of the last three seconds, so a word is
    // less likely to be split.
    const int from = std::max(s + 1, i - frames(uttSearchSec));
    int cut = from;
    for (int k = from + 1; k <= i; ++k) {
        if (uttRms[k] < uttRms[cut]) cut = k;
    }
    if (uttHeld) {
        s = std::min(s, uttHeld->first);
        uttHeld.reset();
    }
    sendSegment(s, cut);
    uttStart = cut;
}

void WindowTranslator::closeUtterance(int s, int e) {
    scheduler.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->running && self->onInterim) self->onInterim("", "");
    });
    if (uttHeld) {
        s = std::min(s, uttHeld->first);
        uttHeld.reset();
    }
    if (e - s < frames(uttMinSec)) {
        uttHeld = std::make_pair(s, e);
        return;
    }
    sendSegment(s, e);
}

std::optional<std::string> WindowTranslator::cutSegment(int startFrame, int endFrame) {
    const std::int64_t a = absSamples;
    const std::int64_t b = a - static_cast<std::int64_t>(pcm.size() / 2);
    const std::int64_t end = std::min<std::int64_t>(a, std::int64_t(endFrame) * uttFrameSamples);
    const std::int64_t start = std::max<std::int64_t>(std::int64_t(startFrame) * uttFrameSamples, b);
    if (end - start < 8001) return std::nullopt;
    return pcm.copy(static_cast<std::size_t>(start - b) * 2, static_cast<std::size_t>(end - b) * 2);
}

void WindowTranslator::sendSegment(int startFrame, int endFrame) {
    auto audio = cutSegment(startFrame, endFrame);
    if (!audio) return;
    // The audio after the cut's end arrived after its speech ended: that long before now.
    const double behind =
        static_cast<double>(std::max<std::int64_t>(0, absSamples - std::int64_t(endFrame) * uttFrameSamples)) / outRate;
    scheduler.post([weak = weak_from_this(), audio = std::move(*audio), behind]() mutable {
        if (auto self = weak.lock()) self->sendUtterance(std::move(audio), self->scheduler.now() - behind);
    });
}

void WindowTranslator::releaseHeldUtterance() {
    std::lock_guard guard(lock);
    if (!uttHeld || uttStart) return;
    const int newest = static_cast<int>(uttRms.size()) - 1;
    if (newest - uttHeld->second < frames(uttMinSec)) return;
    auto [s, e] = *uttHeld;
    uttHeld.reset();
    sendSegment(s, e);
}

std::optional<std::string> WindowTranslator::flushUtterance() {
    std::lock_guard guard(lock);
    if (!uttStart) {
        if (!uttHeld) return std::nullopt;
        auto [s, e] = *uttHeld;
        uttHeld.reset();
        return cutSegment(s, e);
    }
    const int end = static_cast<int>(uttRms.size()) - 1;
    int s = *uttStart;
    if (uttHeld) {
        s = std::min(s, uttHeld->first);
        uttHeld.reset();
    }
    uttStart.reset();
    return cutSegment(s, end);
}

}  // namespace quelm
