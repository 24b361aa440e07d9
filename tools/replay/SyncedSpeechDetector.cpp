/*
 * Wraps speech detectors that work on their own thread so that a replay on a virtual clock can
 * wait for them. syncedDetectors builds a factory whose detectors tell a shared DetectorProgress
 * how many samples they were fed and where each reported stretch ended. Their posts to the main
 * scheduler go through CountingScheduler, which counts those made after finish. waitForReports and
 * waitForDrain block on one condition variable until these counts show that the detector has
 * caught up, or until a real-time limit passes.
 */
#include "tools/replay/SyncedSpeechDetector.h"

#include <chrono>

namespace quelm::replay {

namespace {

// Window and hop in samples. The header's one-second window every half second makes these 16000
// samples a second.
constexpr std::int64_t kWindow = 16000;
constexpr std::int64_t kHop = 8000;

class SyncedSpeechDetector final : public SpeechDetector {
public:
    SyncedSpeechDetector(std::shared_ptr<SpeechDetector> inner, std::shared_ptr<DetectorProgress> progress)
        : inner_(std::move(inner)), progress_(std::move(progress)) {}
    void analyze(std::string pcm) override {
        // pcm.size() / 2 counts two-byte samples. The count is recorded before the samples are
        // handed on, so the progress never lags what the detector holds.
        progress_->fed(static_cast<std::int64_t>(pcm.size() / 2));
        inner_->analyze(std::move(pcm));
    }
    void finish(std::function<void()> completion) override {
        // Marked before the inner finish, so a post the detector makes while finishing is already
        // counted.
        progress_->finishing();
        inner_->finish(std::move(completion));
    }

private:
    std::shared_ptr<SpeechDetector> inner_;
    std::shared_ptr<DetectorProgress> progress_;
};

// The main scheduler as the detector sees it: every post is counted.
class CountingScheduler final : public Scheduler {
public:
    CountingScheduler(Scheduler& inner, std::shared_ptr<DetectorProgress> progress)
        : inner_(inner), progress_(std::move(progress)) {}
    // Counted after the task is posted, so a waiter woken by the count finds the task already
    // queued.
    void post(Task task) override {
        inner_.post(std::move(task));
        progress_->posted();
    }
    // Timers pass through uncounted; only post records progress.
    TimerHandle after(double seconds, Task task) override { return inner_.after(seconds, std::move(task)); }
    TimerHandle every(double seconds, Task task) override { return inner_.every(seconds, std::move(task)); }
    double now() const override { return inner_.now(); }

private:
    Scheduler& inner_;
    std::shared_ptr<DetectorProgress> progress_;
};

}  // namespace

void DetectorProgress::posted() {
    {
        std::lock_guard g(mutex_);
        // Posts made before finishing are not counted. Notifying outside the lock means a woken
        // waiter does not at once block on the mutex.
        if (finishing_) ++postsSinceFinish_;
    }
    changed_.notify_all();
}

void DetectorProgress::finishing() {
    std::lock_guard g(mutex_);
    finishing_ = true;
    // Restarts the count, so only posts made after this call release waitForDrain.
    postsSinceFinish_ = 0;
}

bool DetectorProgress::isFinishing() {
    std::lock_guard g(mutex_);
    return finishing_;
}

bool DetectorProgress::waitForDrain(double limitSeconds) {
    std::unique_lock lock(mutex_);
    // True when the condition held, false when the limit ran out first.
    return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                             [&] { return failed_ || postsSinceFinish_ > 0; });
}

void DetectorProgress::fed(std::int64_t samples) {
    std::lock_guard g(mutex_);
    fed_ += samples;
}

void DetectorProgress::reported(std::int64_t end, bool failed) {
    {
        std::lock_guard g(mutex_);
        // max keeps the end from moving back if reports arrive out of order. Once set, the failure
        // flag stays set.
        reportedEnd_ = std::max(reportedEnd_, end);
        failed_ = failed_ || failed;
    }
    changed_.notify_all();
}

bool DetectorProgress::waitForReports(double limitSeconds) {
    std::unique_lock lock(mutex_);
    // due is the end of the last whole window. Fed 40000 samples gives 16000 + (24000 / 8000) *
    // 8000 = 40000. Fed 39999 gives 16000 + 2 * 8000 = 32000. Below 16000 fed, nothing is due.
    const std::int64_t due = fed_ < kWindow ? 0 : kWindow + (fed_ - kWindow) / kHop * kHop;
    return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                             [&] { return failed_ || reportedEnd_ >= due; });
}

SpeechDetectorFactory syncedDetectors(const DetectorFactoryMaker& make, Scheduler& main,
                                      std::shared_ptr<DetectorProgress> progress) {
    auto counting = std::make_shared<CountingScheduler>(main, progress);
    // The inner factory is made once, on the counting scheduler, so every detector it makes posts
    // through that scheduler. The lambda's capture keeps the counting scheduler alive as long as
    // the factory.
    return [counting, inner = make(*counting), progress](SpeechDetector::Report report) -> std::shared_ptr<SpeechDetector> {
        auto counted = [progress, report = std::move(report)](std::int64_t start, std::int64_t end,
                                                              std::optional<bool> speech) {
            // Hand the report on first: the replay looks for it on the main queue once it is counted.
            if (report) report(start, end, speech);
            // A report without a speech value counts as a failure, which releases every waiter.
            progress->reported(end, !speech.has_value());
        };
        auto detector = inner(std::move(counted));
        // A detector the inner factory could not make stays null instead of being wrapped.
        if (!detector) return nullptr;
        return std::make_shared<SyncedSpeechDetector>(std::move(detector), progress);
    };
}

}  // namespace quelm::replay
