#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/InputChoice.h"
#include "audio/PcmConversion.h"

struct pa_threaded_mainloop;
struct pa_defer_event;
struct pa_mainloop_api;

namespace quelm {

// What a PulseCapture records and how it words its failures.
struct PulseCapturePolicy {
    // The monitor of the default output (everything played), or the default input.
    enum class Device { defaultOutputMonitor, defaultInput };

    Device device = Device::defaultOutputMonitor;
    const char* threadName = "quelm.audiotap";
    const char* streamName = "system audio";
    DownmixForm form = DownmixForm::scaleThenClamp;
    // 0: the device's own rate and channels; otherwise recorded at this rate in stereo.
    int fixedRate = 48000;
    int fragmentFrames = 960;
    // When the default device changes: move to the new one (true) or end the run.
    bool followDefault = true;

    std::string noServer;     // no server reachable
    std::string noDevice;     // no device to record
    std::string denied;       // the server or a sandbox refused
    std::string timedOut;     // the server did not answer in time
    std::string serverLost;   // onStopped: the connection broke while capturing
    std::string deviceLost;   // onStopped: the device went away and could not be followed
};

// Internal: records one sound-server source through libpulse on a threaded
// mainloop of its own, converts every fragment on that thread and hands it to
// the owner's onPCM. One run at a time; each start() connects afresh, so a
// restarted server is picked up. stop() is synchronous and may be called from
// any thread, including from `done` or onStopped. `done`, onStopped and onPCM
// run on the capture thread and must not wait for a thread that may be calling stop().
//
// A chosen device that goes away (or is missing at start) is replaced by the
// default of its kind, reported once through the owner's onEvent. A chosen
// application is recorded alone (its output's monitor restricted to its stream)
// and followed by name: when it moves to another output or ends and plays again
// the recording follows; while it plays nothing the run goes on and waits.
class PulseCapture {
public:
    PulseCapture(AudioSource& owner, PulseCapturePolicy policy, double startTimeoutSeconds);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // What the next start() records; the policy's default device until called.
    // Main thread, between runs.
    void select(const InputChoice& choice) { choice_ = choice; }
    void start(std::function<void(std::string)> done);
    void stop();
    int sampleRate() const { return sampleRate_.load(); }

private:
    struct Run;
    struct Notice {
        bool isDone = false;
        std::function<void(std::string)> fn;
        std::string text;
    };

    bool ensureLoop();
    void notify(Notice notice);
    void wakeHousekeeping();
    static void runNotices(pa_mainloop_api* api, pa_defer_event* e, void* userdata);

    AudioSource& owner_;
    const PulseCapturePolicy policy_;
    const double startTimeout_;
    std::atomic<int> sampleRate_;
    InputChoice choice_;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_defer_event* noticeEvent_ = nullptr;
    // Guarded by the mainloop lock.
    Run* run_ = nullptr;
    std::vector<Notice> notices_;
    std::uint64_t serial_ = 0;
};

}  // namespace quelm
