#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::testsignal {

// A linear sweep from f0 to f1 Hz: sharp autocorrelation, so a match is unambiguous.
inline std::vector<float> sweep(int rate, double seconds, double f0, double f1, double amplitude) {
    const auto n = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(n);
    const double k = (f1 - f0) / seconds;
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * (f0 * t + k * t * t / 2)));
    }
    return out;
}

// Uniform white noise from a fixed seed: its spectrum is flat, unlike a sweep's.
inline std::vector<float> noise(int rate, double seconds, double amplitude, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * ((seed >> 8) / double(1u << 24) * 2 - 1));
    }
    return out;
}

// `sound` with silence of the given lengths before and after it.
inline std::vector<float> padded(const std::vector<float>& sound, int rate, double before, double after) {
    std::vector<float> out(static_cast<std::size_t>(rate * before), 0.0f);
    out.insert(out.end(), sound.begin(), sound.end());
    out.resize(out.size() + static_cast<std::size_t>(rate * after), 0.0f);
    return out;
}

// Writes interleaved float frames to a file; `format` e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline bool writeFile(const std::string& path, const std::vector<float>& interleaved, int rate, int channels,
                      int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// The same mono signal on every channel.
inline std::vector<float> spread(const std::vector<float>& mono, int channels) {
    std::vector<float> out;
    out.reserve(mono.size() * channels);
    for (float v : mono)
        for (int c = 0; c < channels; ++c) out.push_back(v);
    return out;
}

inline std::vector<double> samples(std::string_view pcm) {
    std::vector<double> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto lo = static_cast<std::uint8_t>(pcm[2 * i]);
        auto hi = static_cast<std::uint8_t>(pcm[2 * i + 1]);
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return out;
}

inline double rms(const double* x, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += x[i] * x[i];
    return n ? std::sqrt(s / n) : 0;
}

struct Match {
    double correlation = 0;  // normalised, 1 for a perfect copy
    std::size_t offset = 0;  // where the reference starts in the capture
};

// The best normalised cross-correlation of `reference` with `captured` at offsets
// from..to.
inline Match bestBetween(const std::vector<double>& captured, const std::vector<float>& reference,
                         std::size_t from, std::size_t to) {
    Match best;
    double refEnergy = 0;
    for (float r : reference) refEnergy += double(r) * r;
    for (std::size_t lag = from; lag <= to; ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            dot += captured[lag + i] * reference[i];
            energy += captured[lag + i] * captured[lag + i];
        }
        if (energy == 0) continue;
        double c = dot / std::sqrt(energy * refEnergy);
        if (c > best.correlation) best = {c, lag};
    }
    return best;
}

// Finds `reference` in `captured`: the best normalised cross-correlation over
// offsets within `radius` samples of where the sound begins, and of where the
// loudest stretch as long as the reference begins (a click before the sound
// would otherwise be taken for its beginning).
inline Match find(const std::vector<double>& captured, const std::vector<float>& reference,
                  std::size_t radius = 2000) {
    Match best;
    if (captured.size() < reference.size() || reference.empty()) return best;
    double peak = 0;
    for (double v : captured) peak = std::max(peak, std::abs(v));
    if (peak == 0) return best;
    const std::size_t last = captured.size() - reference.size();
    auto around = [&](std::size_t at) {
        const std::size_t from = at > radius ? at - radius : 0;
        return bestBetween(captured, reference, std::min(from, last), std::min(last, at + radius));
    };
    std::size_t onset = 0;
    while (onset < captured.size() && std::abs(captured[onset]) < 0.05 * peak) ++onset;
    best = around(onset);
    double energy = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) energy += captured[i] * captured[i];
    double loudest = energy;
    std::size_t loudestAt = 0;
    for (std::size_t at = 1; at <= last; ++at) {
        energy += captured[at + reference.size() - 1] * captured[at + reference.size() - 1] -
                  captured[at - 1] * captured[at - 1];
        if (energy > loudest) loudest = energy, loudestAt = at;
    }
    const std::size_t distance = loudestAt > onset ? loudestAt - onset : onset - loudestAt;
    if (distance > radius) {
        Match second = around(loudestAt);
        if (second.correlation > best.correlation) best = second;
    }
    return best;
}

}  // namespace quelm::testsignal
