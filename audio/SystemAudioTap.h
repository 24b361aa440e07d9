#pragma once

#include <memory>

#include "audio/AudioSource.h"

namespace quelm {

class PulseCapture;

// Captures everything the computer plays: the sound server's monitor of the
// default output (PulseAudio, or PipeWire's PulseAudio service), recorded as
// 48 kHz stereo float and delivered as 48 kHz mono PCM on the serial thread
// "quelm.audiotap". Follows the default output when the user switches it
// (headphones plugged in) without ending the run.
//
// select() narrows it to one output device (its monitor) or to one application
// (that application's stream alone, found by its name); microphones are MicTap's.
//
// The monitor carries the mix of every stream, the program's own playback
// included: the PulseAudio protocol offers no way to leave one client out.
class SystemAudioTap : public AudioSource {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr const char* kQueueLabel = "quelm.audiotap";
    static constexpr const char* kNoServer = "no sound server to capture from";
    static constexpr const char* kNoOutput = "no audio output to capture from";
    static constexpr const char* kDenied = "access to the sound server was denied";
    static constexpr const char* kTimedOut = "the sound server did not answer";
    static constexpr const char* kServerLost = "the sound server went away";

    // `startTimeoutSeconds` bounds how long start() waits for the server.
    explicit SystemAudioTap(double startTimeoutSeconds = 5.0);
    ~SystemAudioTap() override;

    int sampleRate() const override { return kSampleRate; }
    void start(std::function<void(std::string error)> done) override;
    void stop() override;
    void select(const InputChoice& choice) override;

private:
    std::unique_ptr<PulseCapture> capture_;
};

}  // namespace quelm
