/*
 * Drives SystemAudioTap, and MicTap in the last test, against the test server: a 48 kHz sweep is
 * played into a sink and must be found in the capture at its played level. Other tests move or
 * remove the default output, which must retarget recording without a stop report. They also cover
 * server loss, repeated stops, stops made inside callbacks, restart, destruction mid-capture and
 * prompt failure without a server.
 */
#include "audio/SystemAudioTap.h"

#include "audio/MicTap.h"
#include "tests/audio/Collector.h"
#include "tests/audio/ScopedEnv.h"
#include "tests/audio/TestSignal.h"
#include "tests/support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace quelm;
namespace ts = quelm::testsignal;

namespace {

constexpr double kSweepSeconds = 0.6;

std::vector<float> sweepAt(int rate) { return ts::sweep(rate, kSweepSeconds, 200, 5000, 0.5); }

// Plays the sweep into `sink` and keeps capturing until all of it has arrived (or long enough that it never will).
void playAndCapture(const PulseTestServer& server, const std::string& sink, Collector& got, int rate) {
    const std::string file = server.dir() + "/sweep.wav";
    ASSERT_TRUE(ts::writeFile(file, ts::spread(sweepAt(48000), 2), 48000, 2));
    ASSERT_TRUE(server.play(file, sink));
    // The match waitToHear returns is ignored; expectSweep later searches everything captured on
    // its own with ts::find.
    waitToHear(got, sweepAt(rate), rate);
}

// The sweep is found in what was captured, at the level it was played.
void expectSweep(Collector& got, int rate) {
    std::lock_guard lock(got.mutex);
    auto captured = ts::samples(got.pcm);
    auto reference = sweepAt(rate);
    auto match = ts::find(captured, reference);
    EXPECT_GT(match.correlation, 0.9);
    ASSERT_LE(match.offset + reference.size(), captured.size());
    // This is the RMS of a 0.5-amplitude sine, 0.354 × 32767 ≈ 11585, allowed to vary 10% either
    // side.
    double expected = 0.5 / std::sqrt(2.0) * 32767;
    EXPECT_NEAR(ts::rms(captured.data() + match.offset, reference.size()), expected, expected * 0.1);
}

void stopAndCheckSilence(AudioSource& source, Collector& got) {
    source.stop();
    {
        std::lock_guard lock(got.mutex);
        // stopCalled is set under the Collector's mutex after stop returns. The 100 ms wait gives
        // any late chunk time to arrive before pcmAfterStop is checked.
        got.stopCalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(got.mutex);
    EXPECT_FALSE(got.pcmAfterStop);
}

bool recording(const PulseTestServer& server, const std::vector<std::string>& sources) {
    // The recorded source list must match exactly, so a leftover stream on the old monitor or a
    // duplicate one fails the wait.
    return server.recordedSources() == sources;
}

}  // namespace

TEST(SystemAudioTap, CapturesWhatIsPlayedAt48kHzOnItsOwnThread) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);

    ASSERT_EQ(startAndWait(tap), "");
    EXPECT_EQ(tap.sampleRate(), 48000);
    playAndCapture(server, "loopsink", got, 48000);
    stopAndCheckSilence(tap, got);

    expectSweep(got, 48000);
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.threadName, SystemAudioTap::kQueueLabel);
    EXPECT_TRUE(got.stops.empty());
}

TEST(SystemAudioTap, FollowsTheDefaultOutputWithoutEndingTheRun) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addSink("headphones"), 0);
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);

    ASSERT_EQ(startAndWait(tap), "");
    // The tap records the default sink's monitor, and after setDefaultSink it must move to
    // headphones.monitor alone while the run goes on.
    ASSERT_TRUE(waitUntil([&] { return recording(server, {"loopsink.monitor"}); }, 5));
    ASSERT_TRUE(server.setDefaultSink("headphones"));
    ASSERT_TRUE(waitUntil([&] { return recording(server, {"headphones.monitor"}); }, 5));

    // Clearing drops audio captured before the switch, so the sweep check sees only what came
    // through the new monitor.
    got.clear();
    playAndCapture(server, "headphones", got, 48000);
    stopAndCheckSilence(tap, got);
    expectSweep(got, 48000);
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.stops.empty());
}

TEST(SystemAudioTap, AnOutputThatGoesAwayIsReplacedByTheNewDefault) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    int headphones = server.addSink("headphones");
    ASSERT_GE(headphones, 0);
    ASSERT_TRUE(server.setDefaultSink("headphones"));
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);

    ASSERT_EQ(startAndWait(tap), "");
    ASSERT_TRUE(waitUntil([&] { return recording(server, {"headphones.monitor"}); }, 5));
    ASSERT_TRUE(server.unloadModule(headphones));  // unplugged
    // Unloading the default sink's module must move recording back to loopsink.monitor, again with
    // no stop report.
    ASSERT_TRUE(waitUntil([&] { return recording(server, {"loopsink.monitor"}); }, 5));

    got.clear();
    playAndCapture(server, "loopsink", got, 48000);
    tap.stop();
    expectSweep(got, 48000);
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.stops.empty());
}

TEST(SystemAudioTap, ReportsAStopWhenTheServerDiesAndCanBeStoppedAfterwards) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);
    // The handler may stop the tap right there, on the capture thread.
    tap.onStopped = [&tap, inner = tap.onStopped](const std::string& reason) {
        tap.stop();
        inner(reason);
    };
    ASSERT_EQ(startAndWait(tap), "");

    // Killing the server must produce exactly one kServerLost report. The two stops afterwards
    // must both return, and a restart then fails with kNoServer.
    server.crash();
    ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
    {
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.stops, std::vector<std::string>{SystemAudioTap::kServerLost});
    }
    tap.stop();
    tap.stop();
    EXPECT_EQ(startAndWait(tap, 3), SystemAudioTap::kNoServer);
}

TEST(SystemAudioTap, StartsAgainAfterStopAndCanBeDestroyedWhileCapturing) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto tap = std::make_unique<SystemAudioTap>();
    Collector got;
    got.attach(*tap);

    // Stopped from inside its own start report: nothing is delivered.
    std::promise<std::string> answered;
    // Stopping inside the start callback must cancel delivery, which the 100 ms wait and the zero
    // byte count check.
    tap->start([&](std::string error) {
        tap->stop();
        answered.set_value(error);
    });
    ASSERT_EQ(answered.get_future().get(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(got.bytes(), 0u);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(startAndWait(*tap), "");
        const std::size_t before = got.bytes();
        // The silent keep-alive stream is captured too: chunks keep coming.
        EXPECT_TRUE(got.waitFor([&] { return got.pcm.size() > before + 4800; }));
        // Only the first run is stopped; the second keeps capturing, so reset destroys the tap
        // mid-run.
        if (run == 0) tap->stop();
    }
    tap.reset();
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.stops.empty());
}

// Both capture sources answer a missing or silent server with an error, in bounded time.
TEST(AudioCapture, StartFailsPromptlyWithoutAServer) {
    char tmpl[] = "/tmp/quelm-noserver-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // A socket that accepts connections but never speaks: a hung server.
    const std::string silent = dir + "/silent";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silent.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket listens but never accepts, so a client's connect can complete while no reply ever
    // comes.
    ASSERT_EQ(listen(fd, 4), 0);

    struct Case {
        std::string server;
        std::string expected;
    } cases[] = {
        {"unix:" + dir + "/nothing-here", SystemAudioTap::kNoServer},
        {"unix:" + silent, SystemAudioTap::kTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        ScopedEnv env("PULSE_SERVER", c.server);
        // Both sources get the same 0.5 argument, and against the silent socket each must still
        // return kTimedOut rather than hang.
        SystemAudioTap system(0.5);
        MicTap mic(0.5);
        for (AudioSource* source : {static_cast<AudioSource*>(&system), static_cast<AudioSource*>(&mic)}) {
            Collector got;
            got.attach(*source);
            source->stop();  // before any start: harmless
            EXPECT_EQ(startAndWait(*source, 3), c.expected);
            source->stop();
            source->stop();
            std::lock_guard lock(got.mutex);
            EXPECT_EQ(got.chunks, 0u);
            EXPECT_TRUE(got.stops.empty());
        }
    }
    close(fd);
    std::filesystem::remove_all(dir);
}
