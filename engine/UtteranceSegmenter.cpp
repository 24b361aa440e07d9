#include "engine/UtteranceSegmenter.h"

#include "engine/LevelMeter.h"
#include "engine/Pcm16.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelm {

namespace {

// Durations in whole 100 ms frames, so that comparisons at the limits are exact.
constexpr int frames(double seconds) { return static_cast<int>(seconds * 10 + 0.5); }

constexpr double silence = LevelMeter::silenceRms;
constexpr int pauseFrames = frames(1.5);
constexpr int longestFrames = frames(8.0);
constexpr int shortestFrames = frames(3.0);
constexpr int searchFrames = frames(3.0);
constexpr int leadFrames = frames(0.4);
constexpr int tailFrames = frames(0.3);

// The reference level compares a frame with the last 10 s in blocks of 2 s.
constexpr int kReferenceBlockFrames = 20;
constexpr int kReferenceHistoryFrames = 100;

// Whether frame k was judged against a past that ended before the frame just behind it.
bool judgedLate(int k) {
    // The blocks behind frame k's reference: from max(0, k - 100), whole blocks ending
    // by k + 1. Sliding (k >= 100) the newest ends at k, right behind the frame; counted
    // from the run's start, it can end up to a block earlier, or not exist yet.
    const int first = std::max(0, k - kReferenceHistoryFrames);
    const int blocks = (k + 1 - first) / kReferenceBlockFrames;
    return blocks == 0 || first + blocks * kReferenceBlockFrames < k;
}

}  // namespace

void UtteranceSegmenter::feed(std::string_view pcm16, std::vector<Event>& events) {
    const std::size_t n = pcm16::samplesIn(pcm16);
    for (std::size_t k = 0; k < n; ++k) {
        const double s = pcm16::sampleAt(pcm16.data(), k);
        sum_ += s * s;
        if (++summed_ == frameSamples) {
            const double level = std::sqrt(sum_ / summed_);
            sum_ = 0;
            summed_ = 0;
            step(level, events);
        }
    }
}

double UtteranceSegmenter::referenceLevel(std::size_t i) const {
    constexpr std::size_t block = kReferenceBlockFrames;
    constexpr std::size_t history = kReferenceHistoryFrames;
    double best = 0;
    for (std::size_t b = i > history ? i - history : 0; b + block <= i + 1 && b + block <= levels_.size(); b += block) {
        double sum = 0;
        for (std::size_t k = b; k < b + block; ++k) sum += levels_[k] * levels_[k];
        best = std::max(best, std::sqrt(sum / block));
    }
    return best;
}

std::optional<std::pair<int, int>> UtteranceSegmenter::unjudgedSpeech(int i, double ref) const {
    // At the start of a run there is no 2-second block to judge a frame against, and
    // in the first 10 s the blocks are counted from the run's start: speech can go on
    // for up to a block (or even end) before a block holding it is complete. Those
    // frames are judged again against the reference that block now gives, or a
    // session started mid-sentence would lose its first seconds, and a short phrase
    // early in a run would be lost whole.
    const int from = std::max(rejudgeFrom_, i - kReferenceBlockFrames + 1);
    // Once the blocks slide no frame is judged late: nothing to look at.
    if (ref <= silence || from >= kReferenceHistoryFrames) return std::nullopt;
    std::optional<std::pair<int, int>> found;
    for (int k = from; k < i; ++k) {
        const double level = levels_[static_cast<std::size_t>(k)];
        if (!judgedLate(k) || level <= std::max(silence, 0.25 * ref)) continue;
        if (!found) found = std::make_pair(k, k);
        found->second = k;
    }
    return found;
}

void UtteranceSegmenter::step(double x, std::vector<Event>& events) {
    const int i = static_cast<int>(levels_.size());
    levels_.push_back(x);
    const double ref = referenceLevel(static_cast<std::size_t>(i));
    const bool speech = x > std::max(silence, 0.25 * ref) && ref > silence;
    lastWasSpeech_ = speech;

    if (!start_) {
        const auto unjudged = unjudgedSpeech(i, ref);
        if (!speech && !unjudged) return;
        start_ = std::max(0, (unjudged ? unjudged->first : i) - leadFrames);
        lastSpeech_ = speech ? i : unjudged->second;
        events.push_back({Event::Kind::speechStarted, {}});
        // Speech found only on looking back may be over already: the pause rule below
        // decides at once.
        if (speech) return;
    }

    int s = *start_;
    if (speech) lastSpeech_ = i;
    if (i - lastSpeech_ >= pauseFrames) {
        start_.reset();
        rejudgeFrom_ = i + 1;  // what came before belonged to this utterance
        close(s, lastSpeech_ + tailFrames, events);
        return;
    }
    if (i - s < longestFrames) return;

    // Forced cut: the quietest frame of the last three seconds, so a word is
    // less likely to be split.
    const int from = std::max(s + 1, i - searchFrames);
    int cut = from;
    for (int k = from + 1; k <= i; ++k) {
        if (levels_[k] < levels_[cut]) cut = k;
    }
    if (held_) {
        s = std::min(s, held_->start);
        held_.reset();
    }
    events.push_back({Event::Kind::cut, {s, cut}});
    start_ = cut;
}

void UtteranceSegmenter::close(int s, int e, std::vector<Event>& events) {
    events.push_back({Event::Kind::speechEnded, {}});
    if (held_) {
        s = std::min(s, held_->start);
        held_.reset();
    }
    if (e - s < shortestFrames) {
        held_ = Cut{s, e};
        return;
    }
    events.push_back({Event::Kind::cut, {s, e}});
}

std::optional<UtteranceSegmenter::Cut> UtteranceSegmenter::releaseHeld() {
    if (!held_ || start_) return std::nullopt;
    const int newest = static_cast<int>(levels_.size()) - 1;
    if (newest - held_->end < shortestFrames) return std::nullopt;
    return std::exchange(held_, std::nullopt);
}

std::optional<UtteranceSegmenter::Cut> UtteranceSegmenter::flush() {
    if (!start_) return std::exchange(held_, std::nullopt);
    const int end = static_cast<int>(levels_.size()) - 1;
    int s = *start_;
    if (held_) {
        s = std::min(s, held_->start);
        held_.reset();
    }
    start_.reset();
    return Cut{s, end};
}

}  // namespace quelm
