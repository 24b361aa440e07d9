// Lifecycle: construction, start, finish, completeFinish, stop.
#include "engine/WindowTranslator.h"

namespace quelm {

WindowTranslator::WindowTranslator(std::string backend_, TokenProvider token_, Scheduler& scheduler_,
                                   HttpClient& http_, std::shared_ptr<AudioEncoder> encoder_,
                                   SpeechDetectorFactory detectorFactory_)
    : backend(std::move(backend_)),
      token(std::move(token_)),
      scheduler(scheduler_),
      http(http_),
      encoder(std::move(encoder_)),
      detectorFactory(std::move(detectorFactory_)),
      bodies(std::make_unique<BodyEncoder>(encoder, scheduler, BodyEncoder::Where::onWorker)) {}

// Timers cancel as their handles go; posted work, request completions and detector
// reports hold the engine weakly and find it gone.
WindowTranslator::~WindowTranslator() = default;

// Resets every piece of per-run state and bumps the generation. Posted detector reports and the
// finish callback carry the generation they were made in, so they can tell when they belong to an
// earlier run.
void WindowTranslator::start(int rate, const std::string& source_, const std::string& target_) {
    {
        // feed() reads the rate on the audio thread.
        std::lock_guard g(lock);
        resampler = Resampler(rate);
    }
    source = source_;
    target = target_;
    ++generation;

    std::shared_ptr<SpeechDetector> previous;
    {
        std::lock_guard g(lock);
        previous = std::move(speechDetector);
        speechDetector.reset();
    }
    previous.reset();  // its destructor may wait for its queue: never under the engine lock
    deferredAudioTick.reset();
    // Cleared together with the detector it belonged to, because that detector's finish callback
    // would find the generation changed and return without clearing it.
    finishingAnalysis = false;

    {
        std::lock_guard g(lock);
        pcm.clear();
        audioRequests = RollingAudioRequests{};
    }

    flushAll();
    utterances.clear();
    utteranceTimer.invalidate();
    lostSpeechSec = 0;

    finishing = false;
    // A finish still pending from an earlier run is dropped here without its callback being
    // called.
    finishDone = nullptr;
    finishTimer.invalidate();

    recent.clear();
    earlyLanded.clear();
    previousEarlyRows.clear();
    shownEarlyIDs.clear();
    revisedInResponse.clear();
    labeled.clear();
    queue.clear();
    completedWindows.clear();
    responsePairs.clear();
    answerSpokenEnd.reset();
    correctionRows.clear();
    requestSequence = 0;
    responseSequence = 0;
    responseSegment = 0;
    inFlight = 0;
    health = ServiceHealth{};
    lastBusy = false;
    levels = LevelMeter{};
    consecNothing = 0;

    running = true;
    const int gen = generation;
    std::weak_ptr<WindowTranslator> weak = weak_from_this();

    // A separate detector runs only in window mode, with freshAudioOnly on and a factory supplied.
    // Its report holds the engine weakly and is posted to the scheduler, so onDetectorReport runs
    // there and only while the engine is alive.
    if (profile.freshAudioOnly && !profile.utterance && detectorFactory) {
        Scheduler* main = &scheduler;
        auto report = [weak, main, gen](std::int64_t s, std::int64_t e, std::optional<bool> speech) {
            if (weak.expired()) return;
            main->post([weak, gen, s, e, speech] {
                if (auto self = weak.lock()) self->onDetectorReport(gen, s, e, speech);
            });
        };
        auto detector = detectorFactory(std::move(report));
        std::lock_guard g(lock);
        speechDetector = std::move(detector);
    }

    // onOpen runs before the segmenter and timers are set up. If it restarts the engine, the
    // nested start sets them up for its own generation, and this call returns without replacing
    // them.
    if (onOpen) onOpen();
    // The listener may have stopped or restarted the engine from inside onOpen.
    if (!running || generation != gen) return;

    {
        // The segmenter and the absolute sample count are reset together under the lock.
        std::lock_guard g(lock);
        segmenter = UtteranceSegmenter{};
        absSamples = 0;
    }

    pauseTimer.invalidate();
    // Utterance mode has no step timer; its only timer calls releaseHeldUtterance every 0.5 s.
    // Window mode ticks every profile.step and, when pauseLand is set, also checks for pause
    // landing every 0.5 s.
    if (profile.utterance) {
        timer.invalidate();
        pauseTimer = scheduler.every(0.5, [weak] {
            if (auto self = weak.lock()) self->releaseHeldUtterance();
        });
    } else {
        timer = scheduler.every(profile.step, [weak] {
            if (auto self = weak.lock()) self->tick(WindowStep::regular);
        });
        if (profile.pauseLand) {
            pauseTimer = scheduler.every(0.5, [weak] {
                if (auto self = weak.lock()) self->checkPauseLanding();
            });
        }
    }
}

void WindowTranslator::finish(std::function<void()> done) {
    // A second finish, or a finish while stopped, calls done at once and leaves any pending finish
    // untouched.
    if (!running || finishing) {
        if (done) done();
        return;
    }
    finishing = true;
    finishDone = std::move(done);
    timer.invalidate();
    pauseTimer.invalidate();

    const int gen = generation;
    std::weak_ptr<WindowTranslator> weak = weak_from_this();
    if (profile.utterance) {
        // Sent before the in-flight check below, so the finish waits for its answer.
        if (auto cut = flushUtterance()) sendUtterance(std::move(*cut), scheduler.now());
    } else if (auto detector = speechDetector) {
        finishingAnalysis = true;
        detector->finish([weak, gen] {
            auto self = weak.lock();
            // The callback acts only for the same run while it is still running and finishing. It
            // then does the final tick and completes at once only when no request is in flight.
            if (!self || !self->running || !self->finishing || self->generation != gen) return;
            self->finishingAnalysis = false;
            self->tick(WindowStep::final);
            if (self->finishing && !self->finishingAnalysis && self->inFlight == 0) self->completeFinish();
        });
    } else {
        tick(WindowStep::final);
    }

    // The timer is armed only while still finishing; after finishMaxSec it completes the finish
    // whatever is still in flight.
    if (finishing) {
        finishTimer = scheduler.after(finishMaxSec, [weak] {
            if (auto self = weak.lock()) self->completeFinish();
        });
    }
    finishCheck();
}

void WindowTranslator::completeFinish() {
    // The finishing flag makes this run once per finish, whichever caller gets here first.
    if (!finishing) return;
    finishing = false;
    finishTimer.invalidate();
    // done is taken out before stop and called after it, so it sees a stopped engine, and a
    // restart from inside done cannot lose the callback.
    auto done = std::move(finishDone);
    finishDone = nullptr;
    stop();
    if (done) done();
}

void WindowTranslator::stop() {
    pauseTimer.invalidate();
    // Answered utterances still held behind an unanswered one are shown with the rest.
    drainUtterances();
    flushAll();
    running = false;

    std::shared_ptr<SpeechDetector> previous;
    {
        std::lock_guard g(lock);
        previous = std::move(speechDetector);
        speechDetector.reset();
    }
    previous.reset();
    deferredAudioTick.reset();
    finishingAnalysis = false;

    timer.invalidate();
    releaseTimer.invalidate();
    interimClearTimer.invalidate();
    queue.clear();

    // The buffer is swapped out under the lock, so its memory is freed only when released goes out
    // of scope, after the lock is gone.
    PcmBuffer released;
    {
        std::lock_guard g(lock);
        std::swap(pcm, released);
    }
    // After the last lines, so the user reads it last.
    reportLostSpeech();
}

}  // namespace quelm
