#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace quelm {

// Takes out of the microphone what the loudspeakers played: this computer's
// audio is the far end, the microphone the near end. WebRTC's echo canceller
// works on 10 ms frames at 16 kHz, with the delay between the two estimated
// from the signals themselves (their clocks and buffers are unknown here).
//
// Threads: far() runs on the computer's capture thread, near() on the
// microphone's; they share the frames waiting under one lock.
class EchoCanceller {
public:
    static constexpr int rate = 16000;
    static constexpr int frameSamples = rate / 100;

    // Nothing when the audio processing cannot be set up; rates as the sources deliver.
    static std::unique_ptr<EchoCanceller> create(int farRate, int nearRate);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // Mono 16-bit little-endian PCM at the far rate: what the loudspeakers play.
    void far(std::string_view pcm);
    // Mono 16-bit little-endian PCM at the near rate; returns the microphone with
    // the echo taken out, at `rate`, whole frames only (the rest follows with
    // the next chunk).
    std::string near(std::string_view pcm);

    // The estimated delay of the echo behind the far end, once known (ms).
    std::optional<int> delayMs() const;

private:
    // Brings mono PCM to 16 kHz: averaging a whole ratio's samples, else linear steps.
    class Resampler {
    public:
        explicit Resampler(int rate);
        void push(std::string_view pcm, std::vector<std::int16_t>& out);

    private:
        double step_;
        int whole_;
        double pos_ = 0;
        std::int16_t last_ = 0;
        bool haveLast_ = false;
        std::vector<std::int16_t> pending_;
    };

    EchoCanceller(webrtc::AudioProcessing* apm, int farRate, int nearRate);

    std::unique_ptr<webrtc::AudioProcessing> apm_;
    Resampler farResampler_;
    Resampler nearResampler_;
    mutable std::mutex lock_;
    std::vector<std::int16_t> far_;   // 16 kHz samples not yet given to the canceller
    std::vector<std::int16_t> near_;  // 16 kHz samples short of a whole frame
    static constexpr std::size_t farLimit = rate;  // a second; older far-end audio cannot echo any more
};

}  // namespace quelm
