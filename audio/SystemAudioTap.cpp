/*
 * Builds the PulseCapture policy for capturing the whole system and forwards start, stop and
 * select to that capture.
 */
#include "audio/SystemAudioTap.h"

#include "audio/PulseCapture.h"

namespace quelm {

namespace {

PulseCapturePolicy systemPolicy() {
    PulseCapturePolicy p;
    p.device = PulseCapturePolicy::Device::defaultOutputMonitor;
    p.threadName = SystemAudioTap::kQueueLabel;
    p.streamName = "system audio";
    p.form = DownmixForm::scaleThenClamp;
    p.fixedRate = SystemAudioTap::kSampleRate;
    // One fiftieth of a second per fragment: 48000 / 50 = 960 frames, or 20 ms.
    p.fragmentFrames = SystemAudioTap::kSampleRate / 50;
    p.followDefault = true;
    p.noServer = SystemAudioTap::kNoServer;
    p.noDevice = SystemAudioTap::kNoOutput;
    p.denied = SystemAudioTap::kDenied;
    p.timedOut = SystemAudioTap::kTimedOut;
    p.serverLost = SystemAudioTap::kServerLost;
    // A lost device that cannot be followed gets the same message as having no output at start.
    p.deviceLost = SystemAudioTap::kNoOutput;
    return p;
}

}  // namespace

SystemAudioTap::SystemAudioTap(double startTimeoutSeconds)
    : capture_(std::make_unique<PulseCapture>(*this, systemPolicy(), startTimeoutSeconds)) {}

SystemAudioTap::~SystemAudioTap() = default;

void SystemAudioTap::start(std::function<void(std::string error)> done) { capture_->start(std::move(done)); }

void SystemAudioTap::stop() { capture_->stop(); }

// A microphone choice is replaced by the system choice, so this source records only outputs or
// applications.
void SystemAudioTap::select(const InputChoice& choice) { capture_->select(choice.isMicrophone() ? InputChoice::system() : choice); }

}  // namespace quelm
