#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelm::signals {

// 16 kHz mono samples.
using Samples = std::vector<std::int16_t>;

constexpr int rate = 16000;

Samples silence(double seconds);
// A sine of the given RMS.
Samples tone(double seconds, double rms, double hz = 440.0);
// Gaussian white noise of the given RMS.
Samples noise(double seconds, double rms, unsigned seed = 1);
// Alternating +a/-a: every 100 ms frame of it has RMS exactly a.
Samples square(double seconds, double a);
// The samples scaled so that their RMS is `rms`.
Samples scaledTo(const Samples& s, double rms);
double rmsOf(const Samples& s);
Samples& operator+=(Samples& a, const Samples& b);
// Sample-wise sum, clamped; as long as `a`, `b` repeated if shorter.
Samples mixed(const Samples& a, const Samples& b);
// Little-endian 16-bit PCM bytes.
std::string bytes(const Samples& s);
Samples fromBytes(const std::string& pcm);

// `text` spoken by espeak-ng, resampled to 16 kHz; nothing when espeak-ng is
// not installed or fails. Made in a temporary folder, read with libsndfile.
std::optional<Samples> spoken(const std::string& text);

}  // namespace quelm::signals
