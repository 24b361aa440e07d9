#pragma once

#include "audio/AudioSource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quelm {

// The offline demo's built-in recording (DemoRecording), played as if it were being
// captured: generated on the fly and delivered in 20 ms chunks in real time on a thread
// of its own, round and round.
//
// The computer's side plays the conversation. The microphone's side plays it too, as a
// microphone in the room would, except while the computer's side is playing as well (a
// "Both" session): then it is the user on headphones, and plays the user's replies.
class DemoAudioSource final : public AudioSource {
public:
    static constexpr double chunkSeconds = 0.02;
    enum class Side { computer, microphone };

    // `speed` 1 plays in real time, 4 four times as fast (for tests). `computerPlaying`
    // counts the computer's sides playing; the two sides of one demo share it.
    DemoAudioSource(int sampleRate, double speed, Side side, std::shared_ptr<std::atomic<int>> computerPlaying);
    explicit DemoAudioSource(int sampleRate = 48000, double speed = 1.0);
    ~DemoAudioSource() override;

    int sampleRate() const override { return rate_; }
    void start(std::function<void(std::string error)> done) override;
    void stop() override;

private:
    void run();

    const int rate_;
    const double speed_;
    const Side side_;
    const std::shared_ptr<std::atomic<int>> computerPlaying_;
    bool counted_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quelm
