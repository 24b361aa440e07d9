#pragma once

#include "audio/AudioSource.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quelm {

// The offline demo's built-in recording (DemoRecording), played as if it were being
// captured: generated on the fly and delivered in 20 ms chunks in real time on a thread
// of its own, round and round.
class DemoAudioSource final : public AudioSource {
public:
    static constexpr double chunkSeconds = 0.02;

    // `speed` 1 plays in real time, 4 four times as fast (for tests).
    explicit DemoAudioSource(int sampleRate = 48000, double speed = 1.0);
    ~DemoAudioSource() override;

    int sampleRate() const override { return rate_; }
    void start(std::function<void(std::string error)> done) override;
    void stop() override;

private:
    void run();

    const int rate_;
    const double speed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quelm
