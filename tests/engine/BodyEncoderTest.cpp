/*
 * Tests BodyEncoder, which turns PCM into a request body either in the caller or on a worker, and
 * its use inside WindowTranslator. GatedEncoder answers "AAC:" plus the input byte count. It can
 * be held shut so that a body stays in flight while the test stops, restarts or destroys its
 * owner. Bodies encoded on the worker reach their callback only through the main scheduler, so
 * tests must run that scheduler to see them.
 */
#include "engine/BodyEncoder.h"
#include "engine/ManualScheduler.h"
#include "engine/WavEncoder.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/PcmSignals.h"
#include "tests/engine/WaitingScheduler.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quelm;

namespace {

// An encoder that can be held shut, to catch bodies while they are being encoded.
class GatedEncoder final : public AudioEncoder {
public:
    // When set, encode returns nullopt once the gate opens, and the body is then expected to be
    // WAV.
    bool fail = false;
    // Counted before the gate wait, so a test can tell that a body has reached the encoder while
    // it is still held.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

    // Blocks until the gate is open, then reports the PCM size. For example, 1600 samples are 3200
    // bytes and give "AAC:3200".
    std::optional<std::string> encode(const std::string& pcm) override {
        started += 1;
        {
            std::unique_lock l(m_);
            cv_.wait(l, [&] { return open_; });
        }
        finished += 1;
        if (fail) return std::nullopt;
        return "AAC:" + std::to_string(pcm.size());
    }
    std::string contentType() const override { return "audio/aac"; }

    // Holds later calls at the gate; a call already past the wait is not stopped.
    void shut() {
        std::lock_guard g(m_);
        open_ = false;
    }
    // The flag is set under the lock before notifying, so a waiter cannot check the old value and
    // then sleep through the notify.
    void open() {
        {
            std::lock_guard g(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

// Polls once a millisecond for about five seconds and returns whether pred holds in the end, so a
// worker that never gets there fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

}  // namespace

// For each case the callback must have run before encode returns, and nothing may be left on the
// main scheduler.
TEST(BodyEncoder, InTheCallerTheBodyIsTheEncodersOrElseWavAndComesAtOnce) {
    struct Case {
        const char* name;
        std::shared_ptr<GatedEncoder> encoder;
        bool fails;
        std::string contentType;
    };
    // 1600 samples of 16-bit PCM are 3200 bytes. The WAV cases are compared with encodeWav at
    // 16000 Hz.
    const std::string pcm = pcm::constant(100, 1600);
    const Case cases[] = {
        {"no encoder", nullptr, false, "audio/wav"},
        {"the encoder fails", std::make_shared<GatedEncoder>(), true, "audio/wav"},
        {"the encoder's bytes", std::make_shared<GatedEncoder>(), false, "audio/aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.encoder) c.encoder->fail = c.fails;
        ManualScheduler main;
        BodyEncoder bodies(c.encoder, main, BodyEncoder::Where::inCaller);
        std::optional<BodyEncoder::Body> got;
        bodies.encode(pcm, [&](BodyEncoder::Body b) { got = std::move(b); });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->contentType, c.contentType);
        EXPECT_EQ(got->bytes, c.contentType == "audio/wav" ? encodeWav(pcm, 16000) : "AAC:3200");
        EXPECT_EQ(main.pendingCount(), 0u);
    }
}

// Thirty bodies of growing size are queued. They must come back in the order asked, and on the
// test's own thread, once the main loop runs.
TEST(BodyEncoder, OnTheWorkerBodiesComeBackOnTheMainThreadInTheOrderAsked) {
    WaitingScheduler main;
    auto encoder = std::make_shared<GatedEncoder>();
    BodyEncoder bodies(encoder, main, BodyEncoder::Where::onWorker);
    std::vector<std::string> got;
    const auto self = std::this_thread::get_id();
    bool elsewhere = false;
    for (int k = 1; k <= 30; ++k) {
        bodies.encode(pcm::constant(5, 100 * k), [&](BodyEncoder::Body b) {
            elsewhere = elsewhere || std::this_thread::get_id() != self;
            got.push_back(b.bytes);
        });
    }
    EXPECT_TRUE(got.empty()) << "nothing comes back before the main loop runs";
    ASSERT_TRUE(main.runUntil([&] { return got.size() == 30; }));
    // Body k holds 100·k samples, which is 200·k bytes.
    for (int k = 1; k <= 30; ++k) EXPECT_EQ(got[k - 1], "AAC:" + std::to_string(200 * k));
    EXPECT_FALSE(elsewhere);
}

// The gate is shut before queuing, so the first body is held in the encoder while the other two
// wait behind it.
TEST(BodyEncoder, BodiesOfAnEncoderThatIsGoneNeverArrive) {
    WaitingScheduler main;
    auto encoder = std::make_shared<GatedEncoder>();
    auto bodies = std::make_unique<BodyEncoder>(encoder, main, BodyEncoder::Where::onWorker);
    int arrived = 0;
    encoder->shut();
    for (int k = 0; k < 3; ++k) bodies->encode(pcm::constant(5, 100), [&](BodyEncoder::Body) { ++arrived; });
    ASSERT_TRUE(waitFor([&] { return encoder->started == 1; }));
    // The destructor waits for the body being encoded.
    std::thread gone([&] { bodies.reset(); });
    // Opening the gate lets the held encode finish, so the destructor on the other thread can
    // return.
    encoder->open();
    gone.join();
    // Whatever the worker posted is run now; arrived must stay zero, so no callback may outlive
    // its BodyEncoder.
    main.inner.runUntilIdle();
    EXPECT_EQ(arrived, 0);
}

namespace {

// A window-mode run whose bodies are encoded on the worker, gated.
struct WorkerRun {
    WaitingScheduler main;
    FakeHttpClient http{main};
    std::shared_ptr<GatedEncoder> encoder = std::make_shared<GatedEncoder>();
    std::shared_ptr<WindowTranslator> engine =
        std::make_shared<WindowTranslator>("https://svc.example", [] { return std::nullopt; }, main, http, encoder);
    std::vector<bool> working;

    // Feeds five seconds of 16 kHz audio, so the step at five seconds has a window to send.
    WorkerRun() {
        engine->onWorking = [this](bool busy) { working.push_back(busy); };
        engine->setProfile(windowProfile);
        engine->start(16000, "pt", "en");
        engine->feed(pcm::constant(8000, 16000 * 5));
    }
    // The five-second step, its body held in the encoder.
    void stepHeld() {
        encoder->shut();
        main.inner.advance(5.0);
        // Advancing the clock runs the step. Waiting for started confirms that its body is held
        // inside the encoder.
        ASSERT_TRUE(waitFor([&] { return encoder->started == 1; }));
    }
    // Lets the body out and runs what the main loop has.
    void release() {
        // The pending count is taken first so that the wait can see the worker post the finished
        // body before the loop runs it.
        const auto before = main.inner.pendingCount();
        encoder->open();
        ASSERT_TRUE(waitFor([&] { return main.inner.pendingCount() > before; }));
        main.inner.runUntilIdle();
    }
};

}  // namespace

TEST(BodyEncoder, TheEngineSendsAStepOnceItsBodyIsReady) {
    WorkerRun run;
    run.stepHeld();
    EXPECT_EQ(run.http.count(), 0u);
    EXPECT_EQ(run.working, std::vector<bool>{true}) << "working while the body is encoded";
    run.release();
    ASSERT_EQ(run.http.count(), 1u);
    // Five seconds at 16000 samples a second, two bytes each, is 160000 bytes.
    EXPECT_EQ(run.http.request(0).body, "AAC:" + std::to_string(16000 * 5 * 2));
    run.engine->stop();
}

// Whether the run stops or starts again, the body that finishes afterwards must be dropped, not
// sent.
TEST(BodyEncoder, ARunThatEndsOrRestartsDropsTheBodyStillBeingEncoded) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        WorkerRun run;
        run.stepHeld();
        if (restart)
            run.engine->start(16000, "pt", "en");
        else
            run.engine->stop();
        run.release();
        EXPECT_EQ(run.http.count(), 0u);
        if (!restart) {
            EXPECT_FALSE(run.working.back()) << "nothing is on its way";
        }
        run.engine->stop();
    }
}
