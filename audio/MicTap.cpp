/*
 * Adapts PulseCapture to the microphone: the constructor builds a capture policy aimed at the
 * default input, with MicTap's messages, and every public method forwards to that capture.
 */
#include "audio/MicTap.h"

#include "audio/PulseCapture.h"

namespace quelm {

namespace {

PulseCapturePolicy micPolicy() {
    PulseCapturePolicy p;
    p.device = PulseCapturePolicy::Device::defaultInput;
    p.threadName = MicTap::kQueueLabel;
    p.streamName = "microphone";
    p.form = DownmixForm::clampThenScale;
    // Zero means no fixed rate, so streams open at the input's own rate and channel count.
    p.fixedRate = 0;
    // Read fragments are 2048 frames; for stereo 32-bit float that is 2048 × 8 = 16384 bytes.
    p.fragmentFrames = 2048;
    // The run's rate is fixed once started, so a new input means a new start.
    p.followDefault = false;
    p.noServer = MicTap::kNoServer;
    p.noDevice = describe(MicError::noDevice);
    p.denied = describe(MicError::denied);
    p.timedOut = MicTap::kTimedOut;
    p.serverLost = MicTap::kServerLost;
    p.deviceLost = MicTap::kChanged;
    return p;
}

}  // namespace

MicTap::MicTap(double startTimeoutSeconds)
    : capture_(std::make_unique<PulseCapture>(*this, micPolicy(), startTimeoutSeconds)) {}

MicTap::~MicTap() = default;

int MicTap::sampleRate() const { return capture_->sampleRate(); }

void MicTap::start(std::function<void(std::string error)> done) { capture_->start(std::move(done)); }

void MicTap::stop() { capture_->stop(); }

// A choice that is not a microphone is replaced by the default microphone.
void MicTap::select(const InputChoice& choice) { capture_->select(choice.isMicrophone() ? choice : InputChoice::microphone()); }

}  // namespace quelm
