#include "demo/DemoRecording.h"

#include "demo/DemoScript.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelm {

namespace {

// One period of the voice: six harmonics falling off as 1/h, peaking near 1.
const std::vector<double>& voicePeriod() {
    static const std::vector<double> table = [] {
        std::vector<double> t(4096);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double phase = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(t.size());
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
            t[i] = v / 2.45;
        }
        return t;
    }();
    return table;
}

using Voice = DemoRecording::Voice;

// The user speaks higher than anyone in the conversation.
double basePitch(Voice voice, std::size_t k) {
    if (voice == Voice::user) return 205.0 + 7.0 * static_cast<double>(k % 3);
    return 120.0 + 9.0 * static_cast<double>((k * 5) % 8);
}

// A syllable: where it ends (seconds into its sentence) and how loud it peaks.
struct Syllable {
    double end;
    double peak;
};

// Each sentence's own rhythm: syllables of uneven length and stress, drawn from a
// generator seeded by the voice and the sentence, so the service can tell sentences
// apart by their sound.
std::vector<std::vector<Syllable>> makeRhythms(Voice voice) {
    std::vector<std::vector<Syllable>> r;
    const auto& schedule = DemoRecording::sentences(voice);
    const std::uint32_t seed = voice == Voice::user ? 0x9e3779b9u : 0u;
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        std::uint32_t state = (2166136261u ^ static_cast<std::uint32_t>(k * 16777619u + 7u)) ^ seed;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
        };
        std::vector<Syllable> syllables;
        double at = 0;
        const double length = schedule[k].length;
        while (at < length) {
            at = std::min(length, at + 0.12 + 0.26 * next());
            syllables.push_back({at, 0.6 + 0.4 * next()});
        }
        r.push_back(std::move(syllables));
    }
    return r;
}

const std::vector<std::vector<Syllable>>& rhythms(Voice voice) {
    static const std::vector<std::vector<Syllable>> conversation = makeRhythms(Voice::conversation);
    static const std::vector<std::vector<Syllable>> user = makeRhythms(Voice::user);
    return voice == Voice::user ? user : conversation;
}

// The loudness of sentence k at `t` seconds into it: each syllable opens with a short
// closure, as a consonant makes, then rises and falls without dropping far, so every
// 100 ms of a sentence still reads as speech.
double envelope(Voice voice, std::size_t k, double t) {
    const auto& syllables = rhythms(voice)[k];
    const auto it = std::upper_bound(syllables.begin(), syllables.end(), t,
                                     [](double v, const Syllable& s) { return v < s.end; });
    if (it == syllables.end()) return 0;
    const double begin = it == syllables.begin() ? 0.0 : std::prev(it)->end;
    constexpr double closure = 0.03;
    const double u = t - begin;
    if (u < closure) return 0.05;
    return it->peak * (0.55 + 0.45 * std::sin(std::numbers::pi * (u - closure) / (it->end - begin - closure)));
}

}  // namespace

const std::vector<DemoRecording::Sentence>& DemoRecording::sentences(Voice voice) {
    static const std::vector<Sentence> conversation = [] {
        std::vector<Sentence> s;
        double at = 0;
        for (std::size_t k = 0; k < DemoScript::lines().size(); ++k) {
            const double length = 3.6 + 0.1 * static_cast<double>((k * 7) % 15);
            s.push_back({at, length});
            at += length + pauseSeconds;
        }
        return s;
    }();
    // Each reply a moment after the line it answers ends, and over before the next begins.
    static const std::vector<Sentence> user = [] {
        std::vector<Sentence> s;
        const auto& replies = DemoScript::replies();
        for (std::size_t k = 0; k < replies.size(); ++k) {
            const Sentence& answered = conversation[replies[k].after];
            s.push_back({answered.start + answered.length + 0.25, 1.1 + 0.1 * static_cast<double>((k * 3) % 4)});
        }
        return s;
    }();
    return voice == Voice::user ? user : conversation;
}

double DemoRecording::loopSeconds() {
    const Sentence& last = sentences().back();
    return last.start + last.length + pauseSeconds;
}

std::string DemoRecording::render(int sampleRate, std::int64_t first, int count, Voice voice) {
    const auto& schedule = sentences(voice);
    const auto loopSamples = static_cast<std::int64_t>(std::llround(loopSeconds() * sampleRate));
    // Each voice's room has its own hiss, so that the two recordings never read alike.
    const std::uint32_t hissFactor = voice == Voice::user ? 2246822519u : 2654435761u;
    std::string pcm(static_cast<std::size_t>(count) * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const std::int64_t n = (first + i) % loopSamples;
        const double t = static_cast<double>(n) / sampleRate;
        const auto it = std::upper_bound(schedule.begin(), schedule.end(), t,
                                         [](double v, const Sentence& s) { return v < s.start; });
        const bool inAny = it != schedule.begin();
        const std::size_t k = inAny ? static_cast<std::size_t>(it - schedule.begin()) - 1 : 0;
        const double inSentence = inAny ? t - schedule[k].start : 0;
        const double length = inAny ? schedule[k].length : 0;
        double value = 0;
        if (inSentence < length) {
            // Syllables over a gently falling pitch.
            const double syllable = envelope(voice, k, inSentence);
            const double fade = std::min({1.0, inSentence / 0.05, (length - inSentence) / 0.05});
            // The phase (in periods) is the integral of the falling pitch, so it does not click.
            const double cycles = basePitch(voice, k) * inSentence - 4.0 * inSentence * inSentence;
            const auto& period = voicePeriod();
            const double where = cycles - std::floor(cycles);
            const double v = period[static_cast<std::size_t>(where * static_cast<double>(period.size())) % period.size()];
            value = 5200.0 * syllable * fade * v;
        } else {
            // The room between sentences: a faint hiss, well below the speech level.
            const std::uint32_t hash = static_cast<std::uint32_t>(n) * hissFactor;
            value = static_cast<double>(static_cast<int>(hash >> 24) - 128) * 0.15;
        }
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
        pcm[static_cast<std::size_t>(i) * 2] = static_cast<char>(static_cast<std::uint16_t>(s) & 0xff);
        pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
    return pcm;
}

std::vector<float> DemoRecording::twoRounds16k(Voice voice) {
    const int rate = 16000;
    const auto count = static_cast<int>(std::llround(2 * loopSeconds() * rate));
    const std::string pcm = render(rate, 0, count, voice);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                 (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
        samples[static_cast<std::size_t>(i)] = static_cast<float>(s) / 32768.0f;
    }
    return samples;
}

sim::Timeline DemoRecording::timeline(Voice voice) {
    sim::Timeline timeline;
    const auto& schedule = sentences(voice);
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const DemoLine& line = voice == Voice::user ? DemoScript::replies()[k].line : DemoScript::lines()[k];
        sim::TimelineEntry entry;
        entry.start = schedule[k].start;
        entry.end = schedule[k].start + schedule[k].length;
        entry.src = line.src;
        entry.dst = line.dst;
        entry.speaker = line.speaker;
        timeline.entries.push_back(std::move(entry));
    }
    return timeline.repeated(2, loopSeconds());
}

std::vector<float> DemoRecording::serviceRecording() {
    std::vector<float> both = twoRounds16k(Voice::conversation);
    const std::vector<float> user = twoRounds16k(Voice::user);
    both.insert(both.end(), user.begin(), user.end());
    return both;
}

sim::Timeline DemoRecording::serviceTimeline() {
    sim::Timeline both = timeline(Voice::conversation);
    // The user's rounds follow the conversation's two in the service's recording.
    const double shift = static_cast<double>(std::llround(2 * loopSeconds() * 16000)) / 16000.0;
    for (sim::TimelineEntry entry : timeline(Voice::user).entries) {
        entry.start += shift;
        entry.end += shift;
        both.entries.push_back(std::move(entry));
    }
    return both;
}

}  // namespace quelm
