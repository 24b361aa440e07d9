#pragma once

#include <memory>

#include "audio/AudioSource.h"
#include "audio/MicError.h"

namespace quelm {

class PulseCapture;

// Captures the sound server's default input at its own rate and channel count
// and delivers mono PCM at that rate on the capture thread "quelm.mic". When
// the input goes away or another one becomes the default, capture stops and
// onStopped reports "the microphone changed"; the next start() opens the new one.
// A default input that is the monitor of an output (a machine without a
// microphone) is no microphone: start() reports "no microphone found".
// select() names one microphone; when it goes away the default input stands in,
// at the run's rate, and onEvent says so.
class MicTap : public AudioSource {
public:
    static constexpr const char* kQueueLabel = "quelm.mic";
    static constexpr const char* kChanged = "the microphone changed";
    static constexpr const char* kNoServer = "no sound server to capture from";
    static constexpr const char* kTimedOut = "the sound server did not answer";
    static constexpr const char* kServerLost = "the sound server went away";

    // `startTimeoutSeconds` bounds how long start() waits for the server.
    explicit MicTap(double startTimeoutSeconds = 5.0);
    ~MicTap() override;

    // 48000 until a start has succeeded, then the input's own rate.
    int sampleRate() const override;
    void start(std::function<void(std::string error)> done) override;
    void stop() override;
    void select(const InputChoice& choice) override;

private:
    std::unique_ptr<PulseCapture> capture_;
};

}  // namespace quelm
