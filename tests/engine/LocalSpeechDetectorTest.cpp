/*
 * Tests LocalSpeechDetector by feeding 16-bit samples and collecting the (start, end, speech)
 * reports it posts to a WaitingScheduler playing the main thread. A scripted classifier shares a
 * Script with the test. It returns queued probabilities, records each window's first sample and
 * its thread, can block one call until released, and marks its destruction. Samples that encode
 * their own position show which window each call judged. The tests cover window spacing and the
 * speech threshold, real speech against noise, set-up and classifier failures, a finish that times
 * out, and teardown from either thread.
 */
#include "engine/LocalSpeechDetector.h"
#include "engine/ManualScheduler.h"
#include "tests/engine/TestSignals.h"
#include "tests/engine/WaitingScheduler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

// A detector result; a nullopt speech marks a failure, which these tests always expect as {0, 0,
// nullopt}.
struct Report {
    std::int64_t start, end;
    std::optional<bool> speech;
    bool operator==(const Report&) const = default;
};

// Lets gtest print reports readably in failure messages and traces.
void PrintTo(const Report& r, std::ostream* os) {
    *os << "(" << r.start << ", " << r.end << ", " << (r.speech ? (*r.speech ? "speech" : "none") : "failure") << ")";
}

// A classifier that answers from a script and can be held inside a window.
struct Script {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::optional<double>> answers;  // then 0.0
    std::vector<std::int16_t> firstSamples;     // of every window judged
    std::string threadName;
    int holdAtCall = -1;  // this call waits until released
    bool holding = false;
    bool released = false;
    bool destroyed = false;

    void release() {
        {
            std::lock_guard l(m);
            released = true;
        }
        cv.notify_all();
    }
    // Waits up to five seconds, returning false on timeout, so a stuck thread fails the test
    // instead of hanging it.
    bool waitFor(const std::function<bool()>& pred) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(5), pred);
    }
};

class ScriptedClassifier final : public SpeechClassifier {
public:
    explicit ScriptedClassifier(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    ~ScriptedClassifier() override {
        {
            std::lock_guard l(s_->m);
            s_->destroyed = true;
        }
        s_->cv.notify_all();
    }
    std::optional<double> classify(std::span<const std::int16_t> window) override {
        std::unique_lock l(s_->m);
        // Linux thread names hold at most 15 characters plus the terminator.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        s_->threadName = name;
        s_->firstSamples.push_back(window.empty() ? 0 : window[0]);
        // Call indexes count from 0, so holdAtCall 1 blocks the second window. `holding` is
        // announced before waiting, so the test knows the thread is parked.
        if (static_cast<int>(s_->firstSamples.size()) - 1 == s_->holdAtCall) {
            s_->holding = true;
            s_->cv.notify_all();
            s_->cv.wait(l, [&] { return s_->released; });
        }
        // Once the script is exhausted, every further call answers 0.0.
        if (s_->answers.empty()) return 0.0;
        auto a = s_->answers.front();
        s_->answers.pop_front();
        return a;
    }

private:
    std::shared_ptr<Script> s_;
};

// Audio whose samples tell their position in the stream.
Samples positions(std::int64_t from, std::int64_t to) {
    Samples x;
    // Each sample holds its position modulo 30011, which fits in int16, so a window's first sample
    // shows its start; 32000 shows as 1989.
    for (auto p = from; p < to; ++p) x.push_back(static_cast<std::int16_t>(p % 30011));
    return x;
}

struct Harness {
    explicit Harness(SpeechClassifierFactory classifiers) {
        auto factory = LocalSpeechDetector::factory(main, std::move(classifiers));
        // Like the engine: results hop to the main thread.
        detector = factory([this](std::int64_t start, std::int64_t end, std::optional<bool> speech) {
            main.post([this, start, end, speech] { reports.push_back({start, end, speech}); });
        });
    }
    static SpeechClassifierFactory scripted(std::shared_ptr<Script> s) {
        return [s] { return std::make_unique<ScriptedClassifier>(s); };
    }
    // The 357-sample default chunk does not divide the window sizes, so windows span several
    // analyze calls.
    void feed(const Samples& x, std::size_t chunk = 357) {
        for (std::size_t at = 0; at < x.size(); at += chunk) {
            detector->analyze(bytes(Samples(x.begin() + at, x.begin() + std::min(x.size(), at + chunk))));
        }
    }
    void finish() {
        detector->finish([this] { ++completions; });
    }
    int failures() const {
        return static_cast<int>(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return !r.speech; }));
    }

    WaitingScheduler main;
    std::vector<Report> reports;
    int completions = 0;
    std::shared_ptr<SpeechDetector> detector;
};

}  // namespace

// 40000 samples give 16000-sample windows every 8000: at 0, 8000, 16000 and 24000, since the next
// would end at 48000. The answers 0.149 and 0.15 place the cut: 0.149 is no speech and 0.15 is
// speech.
TEST(LocalSpeechDetector, ReportsOneSecondWindowsEveryHalfSecondInSamples) {
    auto script = std::make_shared<Script>();
    script->answers = {0.149, 0.15, 0.9, 0.0};
    Harness h(Harness::scripted(script));
    h.feed(positions(0, 40000));  // 2.5 s
    ASSERT_TRUE(h.main.runUntil([&] { return h.reports.size() == 4; }));
    EXPECT_EQ(h.reports, (std::vector<Report>{{0, 16000, false}, {8000, 24000, true}, {16000, 32000, true},
                                              {24000, 40000, false}}));

    // Finishing adds a second of silence: two more windows, then the completion.
    h.finish();
    ASSERT_TRUE(h.main.runUntil([&] { return h.completions == 1; }));
    EXPECT_EQ(h.reports.size(), 6u);
    EXPECT_EQ(h.reports[4], (Report{32000, 48000, false}));
    EXPECT_EQ(h.reports[5], (Report{40000, 56000, false}));
    std::lock_guard l(script->m);
    // The window from 40000 starts in the appended zero samples, hence its first sample is 0.
    EXPECT_EQ(script->firstSamples, (std::vector<std::int16_t>{0, 8000, 16000, 24000, 32000 % 30011, 0}));
    // Classification runs on the detector's own named thread.
    EXPECT_EQ(script->threadName, "quelm.speech-ac");
}

TEST(LocalSpeechDetector, TellsSpeechFromSilenceAndNoise) {
    auto speech = spoken("Good morning everyone, welcome to the weekly meeting. Today we will discuss the budget.");
    // Needs espeak-ng to synthesise the speech; without it, the test is skipped.
    if (!speech) GTEST_SKIP() << "espeak-ng is not installed: no speech to detect";
    Harness h({});  // the WebRTC classifier
    const Samples voice = scaledTo(*speech, 3000);
    const std::int64_t speechStart = 2 * rate;
    const std::int64_t speechEnd = speechStart + static_cast<std::int64_t>(voice.size());
    const std::int64_t noiseEnd = speechEnd + 3 * rate;
    Samples x = silence(2.0);
    x += voice;
    x += noise(3.0, 3000);  // as loud as the speech
    x += silence(1.0);
    h.feed(x, 441);
    h.finish();
    ASSERT_TRUE(h.main.runUntil([&] { return h.completions == 1; }));
    ASSERT_EQ(h.failures(), 0);

    int speechWindows = 0;
    for (const auto& r : h.reports) {
        SCOPED_TRACE(::testing::PrintToString(r));
        EXPECT_EQ(r.end - r.start, 16000);
        EXPECT_EQ(r.start % 8000, 0);
        // Windows wholly inside speech must be speech, and windows wholly in silence or noise must
        // not be; windows that straddle a boundary are not checked.
        const bool inSpeech = r.start >= speechStart && r.end <= speechEnd;
        const bool clear = r.end <= speechStart || (r.start >= speechEnd && r.end <= noiseEnd) || r.start >= noiseEnd;
        if (inSpeech) {
            EXPECT_EQ(r.speech, true);
            ++speechWindows;
        }
        if (clear) {
            EXPECT_EQ(r.speech, false);
        }
    }
    EXPECT_GE(speechWindows, 6);
    // The second of silence added by finish lets the last sample fill a window.
    EXPECT_GE(h.reports.back().end, static_cast<std::int64_t>(x.size()));
}

// A factory that returns no classifier is reported as one failure before any audio arrives. Finish
// then completes with the clock still at 0, and five more seconds bring nothing further.
TEST(LocalSpeechDetector, ASetUpFailureIsReportedOnceAndFinishCompletesAtOnce) {
    Harness h([] { return std::unique_ptr<SpeechClassifier>(); });
    ASSERT_TRUE(h.main.runUntil([&] { return h.reports.size() == 1; }));
    h.feed(silence(3.0));
    h.finish();
    ASSERT_TRUE(h.main.runUntil([&] { return h.completions == 1; }));
    EXPECT_EQ(h.main.now(), 0.0) << "no waiting for the limit";
    h.main.inner.advance(5.0);
    EXPECT_EQ(h.reports, (std::vector<Report>{{0, 0, std::nullopt}}));
    EXPECT_EQ(h.completions, 1);
}

// 24000 samples make two windows, and the second answer fails. After one speech report, a single
// failure ends the analysis and the classifier is destroyed. Later audio adds no reports, and
// finish still completes once.
TEST(LocalSpeechDetector, AClassifierFailureIsReportedOnceAndEndsTheAnalysis) {
    auto script = std::make_shared<Script>();
    script->answers = {0.5, std::nullopt};
    Harness h(Harness::scripted(script));
    h.feed(positions(0, 24000));
    ASSERT_TRUE(h.main.runUntil([&] { return h.reports.size() == 2; }));
    EXPECT_EQ(h.reports, (std::vector<Report>{{0, 16000, true}, {0, 0, std::nullopt}}));
    EXPECT_TRUE(script->waitFor([&] { return script->destroyed; })) << "the classifier is let go";

    h.feed(positions(24000, 80000));
    h.finish();
    ASSERT_TRUE(h.main.runUntil([&] { return h.completions == 1; }));
    h.main.inner.advance(5.0);
    EXPECT_EQ(h.reports.size(), 2u);
    EXPECT_EQ(h.completions, 1);
}

// The second window is held in the classifier, so finish cannot drain. It completes at exactly two
// seconds, not at 1.99, with one failure. After release, the late result and the next 16000
// samples are dropped.
TEST(LocalSpeechDetector, AFinishThatDoesNotDrainCompletesAfterTwoSecondsWithOneFailure) {
    auto script = std::make_shared<Script>();
    script->answers = {0.9, 0.9};
    script->holdAtCall = 1;  // the second window never comes back in time
    Harness h(Harness::scripted(script));
    h.feed(positions(0, 32000));
    ASSERT_TRUE(script->waitFor([&] { return script->holding; }));
    h.finish();
    ASSERT_TRUE(h.main.runUntil([&] { return h.reports.size() == 1; }));
    h.main.inner.advance(1.99);
    EXPECT_EQ(h.completions, 0);
    EXPECT_EQ(h.failures(), 0);
    h.main.inner.advance(0.01);
    EXPECT_EQ(h.completions, 1);
    EXPECT_EQ(h.reports, (std::vector<Report>{{0, 16000, true}, {0, 0, std::nullopt}}));

    // The late window and whatever follows are dropped.
    script->release();
    h.feed(positions(32000, 48000));
    EXPECT_TRUE(script->waitFor([&] { return script->destroyed; }));
    h.main.inner.advance(5.0);
    EXPECT_EQ(h.reports.size(), 2u);
    EXPECT_EQ(h.completions, 1);
}

// The detector is released while its first window is held. After release, the classifier is
// destroyed, no report or completion arrives, and nothing is left queued on the main scheduler.
TEST(LocalSpeechDetector, NothingIsReportedOnceTheDetectorIsGone) {
    auto script = std::make_shared<Script>();
    script->holdAtCall = 0;
    script->answers = {0.9};
    Harness h(Harness::scripted(script));
    h.feed(positions(0, 40000));
    ASSERT_TRUE(script->waitFor([&] { return script->holding; }));
    h.finish();
    h.detector.reset();
    script->release();
    EXPECT_TRUE(script->waitFor([&] { return script->destroyed; }));
    h.main.inner.advance(5.0);
    EXPECT_TRUE(h.reports.empty());
    EXPECT_EQ(h.completions, 0);
    EXPECT_EQ(h.main.inner.pendingCount(), 0u);
}

// The handler is called directly rather than through the scheduler and drops the last reference
// inside the report, so the detector is destroyed from its own work thread.
TEST(LocalSpeechDetector, AReportHandlerMayLetGoOfTheLastReferenceToTheDetector) {
    auto script = std::make_shared<Script>();
    script->answers = {0.9, 0.9};
    WaitingScheduler main;
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<SpeechDetector> owner;
    bool dropped = false;
    {
        std::lock_guard l(m);
        owner = LocalSpeechDetector::factory(main, Harness::scripted(script))(
            [&](std::int64_t, std::int64_t, std::optional<bool>) {
                std::shared_ptr<SpeechDetector> last;
                {
                    std::lock_guard l2(m);
                    last = std::move(owner);
                }
                last.reset();  // the detector goes away on its own thread, inside a report
                std::lock_guard l2(m);
                dropped = true;
                cv.notify_all();
            });
        owner->analyze(bytes(positions(0, 32000)));
    }
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return dropped; }));
    l.unlock();
    // The classifier's destruction shows the work thread ended instead of hanging.
    EXPECT_TRUE(script->waitFor([&] { return script->destroyed; })) << "the work thread ended";
}
