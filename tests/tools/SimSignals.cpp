/*
 * Generates synthetic 16 kHz speech-like test audio and turns it into PCM bytes or WAV files.
 * fillSyllables is the shared core: it writes noise bursts under a half-sine envelope at random
 * loudness, with random gaps between them. syllableRecording lays these bursts over fixed 3 s
 * windows in otherwise silent audio and records each window as a timeline entry with made-up
 * source and translation text. pcm16 quantises floats to 16-bit little-endian samples, and
 * writeWav passes those bytes to encodeWav.
 */
#include "tests/tools/SimSignals.h"

#include "engine/WavEncoder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace quelm::test {

namespace {

void fillSyllables(std::vector<float>& out, std::size_t from, std::size_t to, std::mt19937& rng) {
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // At 16 samples per millisecond, 1300 samples is about 81 ms and 4800 is 300 ms; the gaps
    // below run from 10 to 100 ms.
    std::uniform_int_distribution<int> length(1300, 4800);  // 80-300 ms
    std::uniform_int_distribution<int> gap(160, 1600);
    std::uniform_real_distribution<float> level(0.05f, 0.6f);
    std::size_t at = from;
    while (at < to) {
        // The last syllable is cut to the room left before `to`, so nothing is written past the
        // window.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length(rng)), to - at);
        const float a = level(rng);
        for (std::size_t i = 0; i < n; ++i) {
            // The envelope is 0 at the first sample, peaks mid-syllable and falls back towards 0,
            // which gives each burst a soft onset and end.
            const float shape = std::sin(static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(n));
            out[at + i] = a * shape * noise(rng);
        }
        // The gap can carry `at` past `to`, which ends the loop; the gap samples keep whatever
        // `out` already held (zeros from the callers).
        at += n + static_cast<std::size_t>(gap(rng));
    }
}

}  // namespace

SyllableRecording syllableRecording(int sentences, std::uint32_t seed) {
    SyllableRecording r;
    // There is 2 s of lead-in, then 5 s per sentence. That is 3 s of syllables plus 2 s of
    // silence, and the last silence forms the tail.
    const double seconds = 2.0 + 5.0 * sentences;
    r.samples.assign(static_cast<std::size_t>(seconds * 16000), 0.0f);
    // One generator is shared by all sentences, so each sentence's noise depends on the seed and
    // on every sentence before it.
    std::mt19937 rng(seed);
    for (int k = 0; k < sentences; ++k) {
        // For k = 1: start is 7 s and end is 10 s, which fills samples 112000 to 160000.
        const double start = 2.0 + 5.0 * k, end = start + 3.0;
        fillSyllables(r.samples, static_cast<std::size_t>(start * 16000), static_cast<std::size_t>(end * 16000), rng);
        sim::TimelineEntry e;
        e.start = start;
        e.end = end;
        const std::string n = std::to_string(k + 1);
        // Sentences that differ in three of their eight words, so that none passes for another.
        static const char* const first[] = {"apples", "rivers", "clocks", "horses", "bridges", "candles", "ships", "gardens"};
        static const char* const second[] = {"pears", "lakes", "bells", "cows", "roads", "lamps", "ports", "trees"};
        // The words are "Sentence", n, "speaks", "of", first, "and", second, "here". Sentence 9
        // reuses sentence 1's word pair, and only the number sets them apart. Odd k (even sentence
        // numbers) ends with "?".
        e.src = "Sentence " + n + " speaks of " + first[k % 8] + " and " + second[k % 8] + " here" +
                std::string(k % 2 ? "?" : ".");
        e.dst = "Frase " + n + " tem seis palavras.";
        // Speakers alternate 1, 2, 1, … starting with the first sentence.
        e.speaker = 1 + k % 2;
        r.timeline.entries.push_back(e);
    }
    return r;
}

std::vector<float> syllables(double seconds, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000), 0.0f);
    std::mt19937 rng(seed);
    // The whole buffer is filled, so there is no silence apart from the gaps between syllables.
    fillSyllables(out, 0, out.size(), rng);
    return out;
}

std::string pcm16(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    // The default `to` of SIZE_MAX is clamped here, so a call with no range converts the whole
    // vector.
    to = std::min(to, samples.size());
    std::string out;
    out.reserve((to - from) * 2);
    for (std::size_t i = from; i < to; ++i) {
        // Values outside [-1, 1] are clipped before scaling. Example: 0.5 gives 16383.5, which
        // rounds to 16384 and is written as bytes 0x00, 0x40; -1.0 gives -32767, written as 0x01,
        // 0x80.
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return out;
}

void writeWav(const std::string& path, const std::vector<float>& samples) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << encodeWav(pcm16(samples), 16000);
}

}  // namespace quelm::test
