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

double basePitch(std::size_t k) { return 120.0 + 9.0 * static_cast<double>((k * 5) % 8); }

// A syllable: where it ends (seconds into its sentence) and how loud it peaks.
struct Syllable {
    double end;
    double peak;
};

// Each sentence's own rhythm: syllables of uneven length and stress, drawn from a
// generator seeded by the sentence, so the service can tell sentences apart by their sound.
const std::vector<std::vector<Syllable>>& rhythms() {
    static const std::vector<std::vector<Syllable>> all = [] {
        std::vector<std::vector<Syllable>> r;
        for (std::size_t k = 0; k < DemoScript::lines().size(); ++k) {
            std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(k * 16777619u + 7u);
            auto next = [&state] {
                state = state * 1664525u + 1013904223u;
                return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
            };
            std::vector<Syllable> syllables;
            double at = 0;
            const double length = DemoRecording::sentences()[k].length;
            while (at < length) {
                at = std::min(length, at + 0.12 + 0.26 * next());
                syllables.push_back({at, 0.6 + 0.4 * next()});
            }
            r.push_back(std::move(syllables));
        }
        return r;
    }();
    return all;
}

// The loudness of sentence k at `t` seconds into it: each syllable opens with a short
// closure, as a consonant makes, then rises and falls without dropping far, so every
// 100 ms of a sentence still reads as speech.
double envelope(std::size_t k, double t) {
    const auto& syllables = rhythms()[k];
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

const std::vector<DemoRecording::Sentence>& DemoRecording::sentences() {
    static const std::vector<Sentence> schedule = [] {
        std::vector<Sentence> s;
        double at = 0;
        for (std::size_t k = 0; k < DemoScript::lines().size(); ++k) {
            const double length = 3.6 + 0.1 * static_cast<double>((k * 7) % 15);
            s.push_back({at, length});
            at += length + pauseSeconds;
        }
        return s;
    }();
    return schedule;
}

double DemoRecording::loopSeconds() {
    const Sentence& last = sentences().back();
    return last.start + last.length + pauseSeconds;
}

std::string DemoRecording::render(int sampleRate, std::int64_t first, int count) {
    const auto& schedule = sentences();
    const auto loopSamples = static_cast<std::int64_t>(std::llround(loopSeconds() * sampleRate));
    std::string pcm(static_cast<std::size_t>(count) * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const std::int64_t n = (first + i) % loopSamples;
        const double t = static_cast<double>(n) / sampleRate;
        const auto it = std::upper_bound(schedule.begin(), schedule.end(), t,
                                         [](double v, const Sentence& s) { return v < s.start; });
        const std::size_t k = static_cast<std::size_t>(it - schedule.begin()) - 1;
        const double inSentence = t - schedule[k].start;
        const double length = schedule[k].length;
        double value = 0;
        if (inSentence < length) {
            // Syllables over a gently falling pitch.
            const double syllable = envelope(k, inSentence);
            const double fade = std::min({1.0, inSentence / 0.05, (length - inSentence) / 0.05});
            // The phase (in periods) is the integral of the falling pitch, so it does not click.
            const double cycles = basePitch(k) * inSentence - 4.0 * inSentence * inSentence;
            const auto& period = voicePeriod();
            const double where = cycles - std::floor(cycles);
            const double voice = period[static_cast<std::size_t>(where * static_cast<double>(period.size())) % period.size()];
            value = 5200.0 * syllable * fade * voice;
        } else {
            // The room between sentences: a faint hiss, well below the speech level.
            const std::uint32_t hash = static_cast<std::uint32_t>(n) * 2654435761u;
            value = static_cast<double>(static_cast<int>(hash >> 24) - 128) * 0.15;
        }
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
        pcm[static_cast<std::size_t>(i) * 2] = static_cast<char>(static_cast<std::uint16_t>(s) & 0xff);
        pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
    return pcm;
}

std::vector<float> DemoRecording::twoRounds16k() {
    const int rate = 16000;
    const auto count = static_cast<int>(std::llround(2 * loopSeconds() * rate));
    const std::string pcm = render(rate, 0, count);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                 (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
        samples[static_cast<std::size_t>(i)] = static_cast<float>(s) / 32768.0f;
    }
    return samples;
}

sim::Timeline DemoRecording::timeline() {
    sim::Timeline timeline;
    const auto& script = DemoScript::lines();
    for (std::size_t k = 0; k < script.size(); ++k) {
        sim::TimelineEntry entry;
        entry.start = sentences()[k].start;
        entry.end = sentences()[k].start + sentences()[k].length;
        entry.src = script[k].src;
        entry.dst = script[k].dst;
        entry.speaker = script[k].speaker;
        timeline.entries.push_back(std::move(entry));
    }
    return timeline.repeated(2, loopSeconds());
}

}  // namespace quelm
