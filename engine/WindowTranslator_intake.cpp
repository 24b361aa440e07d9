// Intake: resampling to 16 kHz, the rolling buffer, levels, far mode and pause landing.
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

constexpr std::size_t bytesPerSecond = 32000;  // 16 kHz, 16-bit mono
constexpr std::size_t levelBlockSamples = 32000;  // two seconds: the loudest block sets the level

inline int sampleAt(const char* bytes, std::size_t i) {
    auto lo = static_cast<unsigned char>(bytes[2 * i]);
    auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

inline void putSample(char* to, double value) {
    value = std::clamp(value, -32768.0, 32767.0);
    auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<int>(value)));
    to[0] = static_cast<char>(u & 0xFF);
    to[1] = static_cast<char>(u >> 8);
}

// Exact: 2^30 per sample leaves room for billions of samples.
std::uint64_t sumOfSquares(const char* bytes, std::size_t from, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        auto s = static_cast<std::int64_t>(sampleAt(bytes, i));
        sum += static_cast<std::uint64_t>(s * s);
    }
    return sum;
}

double dbfs(double level) { return 20.0 * std::log10(level / 32768.0); }

}  // namespace

void WindowTranslator::feed(std::string_view chunk) {
    if (chunk.size() < 2) return;
    std::string out;
    std::shared_ptr<SpeechDetector> detector;
    {
        std::lock_guard g(lock);
        out.reserve(static_cast<std::size_t>(static_cast<double>(chunk.size() / 2) / inputRatio(srcRate)) * 2 + 2);
        resample(chunk.data(), chunk.size(), out);
        pcm.append(out);
        const auto produced = static_cast<std::int64_t>(out.size() / 2);
        if (profile.freshAudioOnly && !profile.utterance) audioRequests.samples += produced;
        if (!out.empty()) detector = speechDetector;
        const int keepSec = profile.utterance ? uttKeepSec : profile.windowSec;
        pcm.keepNewest(static_cast<std::size_t>(std::max(keepSec, 0)) * bytesPerSecond);
        if (profile.utterance) {
            // The frame logic sees the chunk in pcm before absSamples counts it.
            frameFeed(out);
            absSamples += produced;
        }
    }
    // Outside the lock: the detector only queues the copy, but it has locks of its own.
    if (detector) detector->analyze(std::move(out));
}

double WindowTranslator::inputRatio(int rate) {
    // A source that reports no usable rate is taken as 16 kHz rather than stalling the resampler.
    return rate > 0 ? rate / static_cast<double>(outRate) : 1.0;
}

void WindowTranslator::resample(const char* bytes, std::size_t n, std::string& out) {
    const std::size_t samples = n / 2;
    if (samples == 0) return;
    const double ratio = inputRatio(srcRate);
    const std::size_t base = out.size();
    const std::size_t most = ratio >= 1.0 ? samples : samples * (static_cast<std::size_t>(1.0 / ratio) + 2);
    out.resize(base + most * 2);
    char* to = out.data() + base;

    double a = acc;
    int count = accCount;
    double due = boundary;
    if (ratio >= 1.0) {
        // Box average over a fractional number of input samples, so the output keeps
        // exactly 16 kHz on average whatever the source rate.
        for (std::size_t i = 0; i < samples; ++i) {
            a += sampleAt(bytes, i);
            ++count;
            if (count >= due) {
                putSample(to, a / count);
                to += 2;
                due += ratio - count;
                a = 0;
                count = 0;
            }
        }
    } else {
        // Sources below 16 kHz are widened by linear interpolation; averaging could
        // only pass them through at their own rate. Here `acc` holds the previous input
        // sample, `accCount` whether there is one, and `boundary` how far past it the
        // next output sample lies.
        for (std::size_t i = 0; i < samples; ++i) {
            const double s = sampleAt(bytes, i);
            if (count == 0) {
                a = s;
                count = 1;
                due = 0;
                continue;
            }
            while (due < 1.0) {
                putSample(to, a + (s - a) * due);
                to += 2;
                due += ratio;
            }
            due -= 1.0;
            a = s;
        }
    }
    acc = a;
    accCount = count;
    boundary = due;
    out.resize(static_cast<std::size_t>(to - out.data()));
}

double WindowTranslator::rms(std::string_view audio) {
    const std::size_t n = audio.size() / 2;
    if (n == 0) return 0;
    return std::sqrt(static_cast<double>(sumOfSquares(audio.data(), 0, n)) / static_cast<double>(n));
}

double WindowTranslator::blockPeakRms(std::string_view audio) {
    const std::size_t n = audio.size() / 2;
    double best = 0;
    for (std::size_t from = 0; from < n; from += levelBlockSamples) {
        const std::size_t len = std::min(levelBlockSamples, n - from);
        const double level =
            std::sqrt(static_cast<double>(sumOfSquares(audio.data(), from, len)) / static_cast<double>(len));
        best = std::max(best, level);
    }
    return best;
}

bool WindowTranslator::levelGate(std::string_view audio, bool force) {
    // Half a second or less, or silence, never reaches the network.
    if (audio.size() < 16001) return false;
    if (rms(audio) < silenceRMS) return false;

    const double db = dbfs(std::max(1.0, blockPeakRms(audio)));
    // Entering and leaving use thresholds 5 dB apart so the mode does not flap.
    far = far ? db < farExitDb : db < farEnterDb;

    if (far && consecEmpty >= 3 && !force) {
        // Can't hear: only every fourth window goes out, as a probe.
        ++probeCounter;
        if (lastMode != Mode::cantHear) {
            lastMode = Mode::cantHear;
            if (onMode) onMode(Mode::cantHear);
        }
        return probeCounter % 4 == 1;
    }
    if (!far) consecEmpty = 0;
    probeCounter = 0;
    const Mode mode = far ? Mode::far : Mode::near;
    if (lastMode != mode) {
        lastMode = mode;
        if (onMode) onMode(mode);
    }
    return true;
}

void WindowTranslator::checkPauseLanding() {
    if (!running || finishing || !profile.pauseLand || !pending) return;
    std::string snapshot;
    {
        std::lock_guard g(lock);
        snapshot = pcm.copyAll();
    }
    if (snapshot.size() < 3 * bytesPerSecond) return;
    const std::string_view tail =
        std::string_view(snapshot).substr(snapshot.size() - static_cast<std::size_t>(pauseSec * bytesPerSecond));
    const double peak = std::pow(10.0, dbfs(std::max(1.0, blockPeakRms(snapshot))) / 20.0) * 32768.0;
    if (peak <= silenceRMS) return;
    if (rms(tail) < peak * pauseDrop) {
        const PendingLine line = *pending;
        landPending(line.src, line.dst, line.spk, line.lastGrow);
        if (!releaseTimer) startReleaseTimer();
        updateWorking();
    }
}

}  // namespace quelm
