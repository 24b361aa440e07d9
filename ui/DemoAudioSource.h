#pragma once

#include "AudioSource.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quelm {

// The offline demo's built-in recording, played as if it were being captured: a
// voice-like buzz in sentences of four and a half seconds with pauses of two seconds
// between them, generated on the fly and delivered in 20 ms chunks in real time on a
// thread of its own.
class DemoAudioSource final : public AudioSource {
public:
    static constexpr double sentenceSeconds = 4.6;
    static constexpr double pauseSeconds = 2.0;
    static constexpr double chunkSeconds = 0.02;

    explicit DemoAudioSource(int sampleRate = 48000);
    ~DemoAudioSource() override;

    int sampleRate() const override { return rate_; }
    void start(std::function<void(std::string error)> done) override;
    void stop() override;

    // Samples [first, first + count) of the recording, as PCM (exposed for tests).
    static std::string render(int sampleRate, std::int64_t first, int count);

private:
    void run();

    const int rate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quelm
