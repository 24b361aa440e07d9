/*
 * Measures EchoCanceller on synthetic speech. The far signal (what the computer plays) is built at
 * 48 kHz, and so is a microphone mix of its delayed, scaled echo plus the user's own voice. Both
 * are resampled to the sources' rates and fed in 20 ms chunks, far before near. A second canceller
 * that gets no far input processes the same microphone chunks. That puts the before and after
 * strings at the same output rate, EchoCanceller::rate. The tests compare the mean power of the
 * two strings from a given sample onward.
 */
#include "audio/EchoCanceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace quelm;

namespace {

// Speech-like sound: broadband noise in syllables of about 200 ms, different for every seed.
std::vector<double> voice(int rate, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> out(static_cast<std::size_t>(rate * seconds));
    double low = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The envelope is a half-wave rectified sine at 2.3, 2.7 or 3.1 Hz, chosen by seed % 3;
        // for example, 2.3 Hz gives a 435 ms period whose positive half lasts about 217 ms.
        const double syllable = std::max(0.0, std::sin(2 * M_PI * (2.3 + seed % 3 * 0.4) * t));
        low = 0.6 * low + 0.4 * noise(random);  // some weight below, like a voice
        // 6000 scales the signal to 16-bit sample units; the rare larger values are clamped when
        // encoded.
        out[i] = 6000 * syllable * low;
    }
    return out;
}

std::string pcm(const std::vector<double>& samples, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i) {
        // Clamps to the int16 range and writes the value little-endian, low byte first. Indices
        // past the end are skipped, so the last chunk can be short.
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(samples[i], -32768.0, 32767.0)));
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

// Mean square of the little-endian int16 samples from fromSample onward; returns 0 when there are
// none instead of dividing by zero.
double power(const std::string& pcm16, std::size_t fromSample) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = fromSample * 2; i + 1 < pcm16.size(); i += 2, ++n) {
        const double v = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm16[i]) | (static_cast<std::uint8_t>(pcm16[i + 1]) << 8));
        sum += v * v;
    }
    return n ? sum / static_cast<double>(n) : 0;
}

struct Passage {
    std::string in;   // the microphone at 16 kHz, before
    std::string out;  // after
};

// The computer plays `farVoice`; the microphone hears it `delaySec` later at `echoGain`, plus `nearVoice`.
Passage cancel(int farRate, int nearRate, const std::vector<double>& farAt48k, const std::vector<double>& nearOwn,
           double echoGain, double delaySec) {
    auto canceller = EchoCanceller::create(farRate, nearRate);
    EXPECT_TRUE(canceller);
    Passage run;
    if (!canceller) return run;
    // Both signals are made at 48 kHz and taken at the sources' rates.
    auto at = [](const std::vector<double>& s, int rate) {
        std::vector<double> out;
        const double step = 48000.0 / rate;
        for (double p = 0; p + 1 < static_cast<double>(s.size()); p += step) out.push_back(s[static_cast<std::size_t>(p)]);
        return out;
    };
    std::vector<double> mic48(farAt48k.size(), 0.0);
    // A delay of 0.12 s is 5760 samples at 48 kHz; before that point the microphone holds no echo.
    const auto delay = static_cast<std::size_t>(delaySec * 48000);
    for (std::size_t i = delay; i < mic48.size(); ++i) mic48[i] = echoGain * farAt48k[i - delay];
    for (std::size_t i = 0; i < mic48.size() && i < nearOwn.size(); ++i) mic48[i] += nearOwn[i];
    const auto far = at(farAt48k, farRate);
    const auto mic = at(mic48, nearRate);
    auto reference = EchoCanceller::create(nearRate, nearRate);  // resamples the raw microphone the same way
    // Chunks are rate/50 samples, that is 20 ms: 960 at 48 kHz and 882 at 44.1 kHz. The loop
    // counts microphone chunks, so far and near advance together in time.
    const std::size_t farChunk = static_cast<std::size_t>(farRate / 50);
    const std::size_t micChunk = static_cast<std::size_t>(nearRate / 50);
    for (std::size_t c = 0; c * micChunk < mic.size(); ++c) {
        canceller->far(pcm(far, c * farChunk, farChunk));
        run.out += canceller->near(pcm(mic, c * micChunk, micChunk));
        run.in += reference->near(pcm(mic, c * micChunk, micChunk));
    }
    return run;
}

}  // namespace

// Only samples after 6 s at the canceller's output rate are compared, once it has adapted.
// power(out) is floored at 1 so that complete removal cannot take the log of infinity. Passing 15
// dB means the echo power fell below about a thirtieth (10^1.5 ≈ 31.6).
TEST(EchoCanceller, TakesMostOfTheComputersSoundOutOfTheMicrophone) {
    for (int nearRate : {48000, 44100}) {
        SCOPED_TRACE(nearRate);
        const auto call = voice(48000, 12.0, 1);
        const Passage run = cancel(48000, nearRate, call, {}, 0.4, 0.12);
        // Once the canceller has found the delay (the last 6 s).
        const double removedDb = 10 * std::log10(power(run.in, 6 * EchoCanceller::rate) /
                                                 std::max(1.0, power(run.out, 6 * EchoCanceller::rate)));
        std::printf("echo removed at %d Hz: %.1f dB\n", nearRate, removedDb);
        EXPECT_GT(removedDb, 15.0);
    }
}

TEST(EchoCanceller, KeepsTheUsersVoiceWhileTheComputerIsSilent) {
    const std::vector<double> silence(48000 * 8, 0.0);
    const auto own = voice(48000, 8.0, 2);
    const Passage run = cancel(48000, 48000, silence, own, 0.4, 0.12);
    // While silence plays there is no echo to take out. From 2 s onward the output must keep more
    // than half the input power, since -3 dB is about 0.5.
    const double keptDb = 10 * std::log10(power(run.out, 2 * EchoCanceller::rate) / power(run.in, 2 * EchoCanceller::rate));
    EXPECT_GT(keptDb, -3.0);
}
