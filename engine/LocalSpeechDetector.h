#pragma once

#include "engine/Scheduler.h"
#include "engine/SpeechClassifier.h"
#include "engine/SpeechDetector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quelm {

// Runs a speech classifier over the engine's 16 kHz stream on its own serial
// work thread ("quelm.speech-activity"): overlapping one-second windows every
// half second, each reported as (start sample, end sample, confidence >= 0.15).
//
// Failures (the classifier cannot be set up, a window cannot be judged, or
// finish() does not drain within finishLimitSec) are reported once as
// (0, 0, nothing); afterwards nothing more is analysed.
//
// The drain limit runs as a timer on the main scheduler, started when finish()
// is called: a classifier stuck inside a window blocks the work thread, so the
// limit cannot wait there, and on the main scheduler tests drive it on the
// virtual clock.
//
// Destroying the detector drops work not yet started; once the destructor has
// returned, neither the report handler nor the main scheduler is used again
// (a report under way on another thread is waited for). A window being judged
// at that moment finishes on the work thread, which then ends on its own.
class LocalSpeechDetector final : public SpeechDetector {
public:
    static constexpr int rate = 16000;
    static constexpr int windowSamples = rate;     // 1.0 s
    static constexpr int hopSamples = rate / 2;    // overlap factor 0.5
    static constexpr double speechThreshold = 0.15;
    static constexpr double finishLimitSec = 2.0;
    static constexpr const char* queueLabel = "quelm.speech-activity";

    // `report` is called on the work thread or the main thread, with no lock of
    // the detector held: it may drop the detector. `main` is the
    // engine's scheduler; the constructor and finish() run on its thread.
    // An empty `classifiers` uses WebRtcSpeechClassifier.
    LocalSpeechDetector(Report report, Scheduler& main, SpeechClassifierFactory classifiers = {});
    ~LocalSpeechDetector() override;
    LocalSpeechDetector(const LocalSpeechDetector&) = delete;
    LocalSpeechDetector& operator=(const LocalSpeechDetector&) = delete;

    // Any thread: queues a copy of a chunk of 16 kHz mono 16-bit little-endian PCM.
    void analyze(std::string pcm) override;
    // Main thread: analyses one more second of silence, then posts `completion`
    // to the main scheduler (a later call replaces an earlier, not yet called one).
    void finish(std::function<void()> completion) override;

    // The engine's detector factory: one LocalSpeechDetector per run.
    static SpeechDetectorFactory factory(Scheduler& main, SpeechClassifierFactory classifiers = {});

private:
    struct State;
    std::shared_ptr<State> state_;
    Scheduler& main_;
    TimerHandle limit_;
};

}  // namespace quelm
