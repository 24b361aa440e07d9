#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelm::sim {

// The recording the simulated service "knows": the whole source audio as 16 kHz
// mono floats, against which request audio is located.
class SourceRecording {
public:
    static constexpr int kRate = 16000;

    explicit SourceRecording(std::vector<float> samples16k) : samples_(std::move(samples16k)) {}
    // Any file libsndfile reads, mixed down to mono and resampled to 16 kHz.
    static std::optional<SourceRecording> load(const std::string& path, std::string& error);

    const std::vector<float>& samples() const { return samples_; }
    double seconds() const { return static_cast<double>(samples_.size()) / kRate; }

private:
    std::vector<float> samples_;
};

// Mono floats at `rate` resampled to 16 kHz (libswresample).
std::vector<float> resampleTo16k(const std::vector<float>& mono, int rate);

}  // namespace quelm::sim
