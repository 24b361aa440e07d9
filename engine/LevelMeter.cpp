/*
 * Measures 16 kHz 16-bit mono PCM: the RMS of a whole clip, the loudest two-second block, whether
 * speech paused at the end, and a gate that decides whether a window goes out and which mode to
 * report. gate() keeps far_ with hysteresis, while farAnswered() counts far windows whose answers
 * heard nothing. After three such answers, gate() lets only every fourth non-final window through.
 * report() yields a mode only when it differs from the last one reported.
 */
#include "engine/LevelMeter.h"

#include "engine/Pcm16.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quelm {

namespace {

constexpr std::size_t bytesPerSecond = 32000;     // 16 kHz, 16-bit mono
constexpr std::size_t levelBlockSamples = 32000;  // two seconds: the loudest block sets the level
constexpr double farEnterDb = -33.0;
constexpr double farExitDb = -28.0;
constexpr double pauseSec = 1.5;
constexpr double pauseDrop = 0.25;

// Exact: 2^30 per sample leaves room for billions of samples.
std::uint64_t sumOfSquares(const char* bytes, std::size_t from, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        auto s = static_cast<std::int64_t>(pcm16::sampleAt(bytes, i));
        sum += static_cast<std::uint64_t>(s * s);
    }
    return sum;
}

double dbfs(double level) { return 20.0 * std::log10(level / 32768.0); }

}  // namespace

double LevelMeter::rms(std::string_view audio) {
    const std::size_t n = pcm16::samplesIn(audio);
    if (n == 0) return 0;
    return std::sqrt(static_cast<double>(sumOfSquares(audio.data(), 0, n)) / static_cast<double>(n));
}

double LevelMeter::blockPeakRms(std::string_view audio) {
    const std::size_t n = pcm16::samplesIn(audio);
    double best = 0;
    // Blocks of 32000 samples, the last one possibly short: 50000 samples give blocks of 32000 and
    // 18000.
    for (std::size_t from = 0; from < n; from += levelBlockSamples) {
        const std::size_t len = std::min(levelBlockSamples, n - from);
        const double level =
            std::sqrt(static_cast<double>(sumOfSquares(audio.data(), from, len)) / static_cast<double>(len));
        best = std::max(best, level);
    }
    return best;
}

bool LevelMeter::pausedAtEnd(std::string_view audio) {
    // Under three seconds (96000 bytes) is never a pause; the tail is the last 1.5 s, or 48000
    // bytes.
    if (audio.size() < 3 * bytesPerSecond) return false;
    const std::string_view tail = audio.substr(audio.size() - static_cast<std::size_t>(pauseSec * bytesPerSecond));
    // Going through dbfs and back leaves max(1, loudest block RMS), up to rounding.
    const double peak = std::pow(10.0, dbfs(std::max(1.0, blockPeakRms(audio))) / 20.0) * 32768.0;
    if (peak <= silenceRms) return false;
    return rms(tail) < peak * pauseDrop;
}

LevelMeter::Gate LevelMeter::gate(std::string_view audio, Step step) {
    // Under about half a second (8000 samples) the gate returns a default Gate.
    if (audio.size() < 16001) return {};
    // One pass gives both the whole's level and the loudest block's (exact sums).
    const std::size_t n = pcm16::samplesIn(audio);
    std::uint64_t total = 0;
    double loudest = 0;
    for (std::size_t from = 0; from < n; from += levelBlockSamples) {
        const std::size_t len = std::min(levelBlockSamples, n - from);
        const std::uint64_t sum = sumOfSquares(audio.data(), from, len);
        total += sum;
        loudest = std::max(loudest, std::sqrt(static_cast<double>(sum) / static_cast<double>(len)));
    }
    if (std::sqrt(static_cast<double>(total) / static_cast<double>(n)) < silenceRms) return {};

    const double db = dbfs(std::max(1.0, loudest));
    // Entering and leaving use thresholds 5 dB apart so the mode does not flap.
    far_ = far_ ? db < farExitDb : db < farEnterDb;

    if (far_ && emptyFarAnswers_ >= 3 && step != Step::final) {
        // Can't hear: only every fourth window goes out, as a probe.
        ++probeCounter_;
        // probeCounter_ runs 1, 2, 3, 4, 5…, so windows 1, 5, 9… are sent.
        return {probeCounter_ % 4 == 1, report(Mode::cantHear)};
    }
    if (!far_) emptyFarAnswers_ = 0;
    // Resetting here makes the next can't-hear run begin with a sent probe.
    probeCounter_ = 0;
    return {true, report(far_ ? Mode::far : Mode::near)};
}

std::optional<Mode> LevelMeter::farAnswered(bool heard) {
    if (!heard) {
        emptyFarAnswers_ += 1;
        return std::nullopt;
    }
    emptyFarAnswers_ = 0;
    return report(Mode::far);
}

// Returns the mode only when it changed, so callers are not told the same mode twice in a row.
std::optional<Mode> LevelMeter::report(Mode mode) {
    if (lastMode_ == mode) return std::nullopt;
    lastMode_ = mode;
    return mode;
}

}  // namespace quelm
