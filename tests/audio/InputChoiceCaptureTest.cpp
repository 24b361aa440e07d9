// Capturing one chosen output, microphone or application on a private PulseAudio server.
#include "tests/audio/Collector.h"
#include "audio/MicTap.h"
#include "audio/PulseInputCatalog.h"
#include "audio/SystemAudioTap.h"
#include "tests/audio/TestSignal.h"
#include "tests/support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

using namespace quelm;
namespace ts = quelm::testsignal;

namespace {

// The test files are written at this rate; kWideSearch is a quarter of it, 12000 samples.
constexpr int kRate = 48000;
// Where another application's sound may lie relative to the captured one: the two
// players start a few tens of milliseconds apart.
constexpr std::size_t kWideSearch = kRate / 4;

// Two sounds that should not correlate with each other: a 200 to 5000 Hz sweep and seeded noise,
// each 0.6 s long. sweepSound takes a rate so that microphone tests can build a reference at the
// device's own rate.
std::vector<float> sweepSound(int rate = kRate) { return ts::sweep(rate, 0.6, 200, 5000, 0.5); }
std::vector<float> noiseSound() { return ts::noise(kRate, 0.6, 0.3, 7); }

// Pads the sound with `before` and `after` seconds of silence, copies it into two channels and
// writes a 48 kHz WAV in the server's directory. A failed write is recorded as a test failure, but
// the path is still returned.
std::string writeSound(const PulseTestServer& server, const std::string& name, const std::vector<float>& sound,
                       double before, double after = 0.2) {
    const std::string file = server.dir() + "/" + name + ".wav";
    EXPECT_TRUE(ts::writeFile(file, ts::spread(ts::padded(sound, kRate, before, after), 2), kRate, 2));
    return file;
}

// Best correlation ts::find reports for reference in all the PCM collected so far, searching
// within radius samples (2000 by default, about 42 ms at 48 kHz). The collector's mutex is held
// because the tap's callbacks may still be appending.
double correlation(Collector& got, const std::vector<float>& reference, std::size_t radius = 2000) {
    std::lock_guard lock(got.mutex);
    return ts::find(ts::samples(got.pcm), reference, radius).correlation;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The name must match what the player reports; the tests pass the same names they give to
// startPlaying.
InputChoice app(const std::string& name) { return {InputChoice::Kind::application, name}; }

}  // namespace

// Two taps each follow one application while both play on the same output. Each starts before its
// player, so its first event is waitingForApplication. After the players end, three events
// (waiting, hearing, waiting again) show that the stream came and went. A tap's own sound must
// correlate above 0.9 and the other's below 0.1. The other's sound is searched over a quarter
// second because the players start slightly apart. No stop is reported, since the run outlives the
// stream.
TEST(ApplicationCapture, HearsOnlyTheChosenApplicationWhileAnotherPlays) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    SystemAudioTap alphaTap, betaTap;
    Collector alpha, beta;
    alpha.attach(alphaTap);
    beta.attach(betaTap);
    alphaTap.select(app("Alpha"));
    betaTap.select(app("Beta"));

    // Neither plays yet: the runs begin and wait.
    ASSERT_EQ(startAndWait(alphaTap), "");
    ASSERT_EQ(startAndWait(betaTap), "");
    // Only the waiting event can have arrived, because no player has started yet.
    ASSERT_TRUE(alpha.waitFor([&] { return alpha.events.size() == 1; }));
    EXPECT_EQ(alpha.events, std::vector<SourceEvent>{SourceEvent::waitingForApplication});

    pid_t a = server.startPlaying(writeSound(server, "a", sweepSound(), 0.4), "loopsink", "Alpha");
    pid_t b = server.startPlaying(writeSound(server, "b", noiseSound(), 0.4), "loopsink", "Beta");
    ASSERT_TRUE(PulseTestServer::waitPlayed(a));
    ASSERT_TRUE(PulseTestServer::waitPlayed(b));
    // Each stream ended with its application: everything it played has arrived.
    ASSERT_TRUE(alpha.waitFor([&] { return alpha.events.size() == 3; }));
    ASSERT_TRUE(beta.waitFor([&] { return beta.events.size() == 3; }));
    alphaTap.stop();
    betaTap.stop();

    const double aa = correlation(alpha, sweepSound()), ab = correlation(alpha, noiseSound(), kWideSearch);
    const double bb = correlation(beta, noiseSound()), ba = correlation(beta, sweepSound(), kWideSearch);
    std::cout << "correlations: Alpha/own " << aa << ", Alpha/other " << ab << ", Beta/own " << bb
              << ", Beta/other " << ba << "\n";
    EXPECT_GT(aa, 0.9);
    EXPECT_LT(ab, 0.1);
    EXPECT_GT(bb, 0.9);
    EXPECT_LT(ba, 0.1);
    EXPECT_EQ(alpha.events, (std::vector<SourceEvent>{SourceEvent::waitingForApplication,
                                                       SourceEvent::hearingApplication,
                                                       SourceEvent::waitingForApplication}));
    std::lock_guard lock(alpha.mutex);
    EXPECT_TRUE(alpha.stops.empty());
}

// pactl moves the chosen application's stream from loopsink to headphones while it is still in its
// 1.5 s silent lead. The tap must then record only headphones.monitor, where Beta plays noise too.
// A second waitingForApplication means the stream ended after the move. The sweep must be heard
// and Beta's noise must not.
TEST(ApplicationCapture, FollowsTheApplicationToAnotherOutput) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addSink("headphones"), 0);
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);
    tap.select(app("Alpha"));
    ASSERT_EQ(startAndWait(tap), "");

    // The sweep comes well after the move; another application plays on the new output meanwhile.
    pid_t a = server.startPlaying(writeSound(server, "a", sweepSound(), 1.5), "loopsink", "Alpha");
    pid_t b = server.startPlaying(writeSound(server, "b", noiseSound(), 1.5), "headphones", "Beta");
    int input = -1;
    // sinkInputOf stays negative until Alpha's stream exists; the assignment inside the lambda
    // keeps the index for the move.
    ASSERT_TRUE(waitUntil([&] { return (input = server.sinkInputOf("Alpha")) >= 0; }, 5));
    ASSERT_TRUE(waitUntil([&] { return contains(server.recordedSources(), "loopsink.monitor"); }, 5));
    ASSERT_TRUE(server.pactl({"move-sink-input", std::to_string(input), "headphones"}));
    // Comparing the whole list shows that the old monitor is no longer recorded, not just that the
    // new one is.
    ASSERT_TRUE(waitUntil([&] { return server.recordedSources() == std::vector<std::string>{"headphones.monitor"}; }, 5));
    ASSERT_TRUE(PulseTestServer::waitPlayed(a));
    ASSERT_TRUE(PulseTestServer::waitPlayed(b));
    ASSERT_TRUE(got.waitFor([&] { return got.count(SourceEvent::waitingForApplication, true) == 2; }));
    tap.stop();

    const double own = correlation(got, sweepSound()), other = correlation(got, noiseSound(), kWideSearch);
    std::cout << "after the move: own " << own << ", other " << other << "\n";
    EXPECT_GT(own, 0.9);
    EXPECT_LT(other, 0.1);
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.stops.empty());
}

// The same application plays two streams one after another. After the first ends (the second
// waiting event) the PCM is cleared, so only the second stream's sound is searched. Three waiting
// events and two hearingApplication events show that the tap found the application again without a
// new start.
TEST(ApplicationCapture, FindsTheApplicationAgainWhenItPlaysAgain) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);
    tap.select(app("Alpha"));
    ASSERT_EQ(startAndWait(tap), "");

    ASSERT_TRUE(PulseTestServer::waitPlayed(
        server.startPlaying(writeSound(server, "first", noiseSound(), 0.1, 0.0), "loopsink", "Alpha")));
    ASSERT_TRUE(got.waitFor([&] { return got.count(SourceEvent::waitingForApplication, true) == 2; }));
    got.clear();
    // The next video: the same application, a new stream.
    ASSERT_TRUE(PulseTestServer::waitPlayed(
        server.startPlaying(writeSound(server, "second", sweepSound(), 0.4), "loopsink", "Alpha")));
    ASSERT_TRUE(got.waitFor([&] { return got.count(SourceEvent::waitingForApplication, true) == 3; }));
    tap.stop();

    EXPECT_GT(correlation(got, sweepSound()), 0.9);
    EXPECT_EQ(got.count(SourceEvent::hearingApplication), 2u);
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.stops.empty());
}

// An explicit output choice records that output's monitor, and a sweep played there is heard;
// while the device stays present no source event is raised.
TEST(DeviceChoice, CapturesAChosenOutputThatIsNotTheDefault) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addSink("headphones"), 0);
    SystemAudioTap tap;
    Collector got;
    got.attach(tap);
    tap.select({InputChoice::Kind::output, "headphones"});
    ASSERT_EQ(startAndWait(tap), "");
    ASSERT_TRUE(waitUntil([&] { return server.recordedSources() == std::vector<std::string>{"headphones.monitor"}; }, 5));

    ASSERT_TRUE(server.play(writeSound(server, "s", sweepSound(), 0.2), "headphones"));
    EXPECT_GT(waitToHear(got, sweepSound(), kRate).correlation, 0.9);
    tap.stop();
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.events.empty());
}

// usbmic, at 44.1 kHz mono, is chosen over the 48 kHz stereo default. The tap must report 44100,
// so the reference sweep is made at that rate as well. The test expects the sweep played on
// loopsink to reach usbmic.
TEST(DeviceChoice, CapturesAChosenMicrophoneThatIsNotTheDefaultAtItsRate) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addVirtualMic("usbmic", 44100, 1), 0);
    ASSERT_GE(server.addVirtualMic("roommic", 48000, 2), 0);  // the default
    MicTap tap;
    Collector got;
    got.attach(tap);
    tap.select({InputChoice::Kind::mic, "usbmic"});
    ASSERT_EQ(startAndWait(tap), "");
    EXPECT_EQ(tap.sampleRate(), 44100);

    ASSERT_TRUE(server.play(writeSound(server, "s", sweepSound(), 0.2), "loopsink"));
    EXPECT_GT(waitToHear(got, sweepSound(44100), 44100).correlation, 0.9);
    tap.stop();
}

// A chosen device that goes away, or is missing when the run begins: the default of
// its kind is heard instead, the run goes on, and the source says so.
TEST(DeviceChoice, AMissingDeviceGivesWayToTheDefaultOfItsKindAndSaysSo) {
    // Rows cover an output removed during the run, an output absent from the start, and a
    // microphone removed during the run. fallbackSource names what the server must then record
    // from. Microphone rows also add roommic so that a default microphone exists.
    struct Case {
        const char* what;
        bool mic;
        bool presentAtStart;
        const char* fallbackSource;
    } cases[] = {
        {"output unplugged", false, true, "loopsink.monitor"},
        {"output missing at start", false, false, "loopsink.monitor"},
        {"microphone unplugged", true, true, "roommic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PulseTestServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        int module = -1;
        // module stays -1 when the device is absent at the start; it is unloaded only in rows
        // where it was added.
        if (c.presentAtStart)
            module = c.mic ? server.addVirtualMic("usbmic", 44100, 1) : server.addSink("headphones");
        if (c.mic) {
            ASSERT_GE(server.addVirtualMic("roommic", 48000, 2), 0);
        }
        std::unique_ptr<AudioSource> tap;
        if (c.mic)
            tap = std::make_unique<MicTap>();
        else
            tap = std::make_unique<SystemAudioTap>();
        Collector got;
        got.attach(*tap);
        tap->select({c.mic ? InputChoice::Kind::mic : InputChoice::Kind::output, c.mic ? "usbmic" : "headphones"});
        ASSERT_EQ(startAndWait(*tap), "");
        const int rate = tap->sampleRate();
        if (c.presentAtStart) {
            // For an output, waiting for the first PCM shows that the chosen device is being
            // captured before it is removed; for a microphone the predicate is true at once, so
            // there is no wait.
            ASSERT_TRUE(got.waitFor([&] { return !got.pcm.empty() || c.mic; }));
            EXPECT_EQ(got.count(SourceEvent::fellBackToDefault), 0u);
            ASSERT_TRUE(server.unloadModule(module));
        }
        // Exactly one event, fellBackToDefault, whether the device vanished during the run or was
        // never there.
        ASSERT_TRUE(got.waitFor([&] { return got.events.size() == 1; }));
        EXPECT_EQ(got.events, std::vector<SourceEvent>{SourceEvent::fellBackToDefault});
        ASSERT_TRUE(waitUntil([&] { return contains(server.recordedSources(), c.fallbackSource); }, 5));

        // The run goes on, at the rate it began with, on the default.
        got.clear();
        ASSERT_TRUE(server.play(writeSound(server, "s", sweepSound(), 0.2), "loopsink"));
        // rate was read just after the start, so the reference is built at the run's first rate;
        // the usbmic run must go on delivering at 44100 while taking from the 48 kHz roommic.
        EXPECT_GT(waitToHear(got, sweepSound(rate), rate).correlation, 0.9);
        tap->stop();
        EXPECT_EQ(tap->sampleRate(), rate);
        std::lock_guard lock(got.mutex);
        EXPECT_TRUE(got.stops.empty());
    }
}

// The catalog hands whole entry lists to onChanged; the test keeps the latest one under its own
// mutex and waits on its condition variable. Entries are matched by choice.id() in kind:name form,
// such as output:headphones, mic:usbmic or app:Alpha. Outputs and real microphones must be listed,
// and a monitor must never appear as a microphone. A playing application must appear with its
// label and icon. That application and an unloaded output must both drop out once they are gone.
TEST(PulseInputCatalog, ListsOutputsMicrophonesAndPlayingApplicationsAndFollowsChanges) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const int headphones = server.addSink("headphones");
    ASSERT_GE(headphones, 0);
    ASSERT_GE(server.addVirtualMic("usbmic", 44100, 1), 0);

    PulseInputCatalog catalog;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<InputEntry> latest;
    catalog.onChanged = [&](const std::vector<InputEntry>& entries) {
        std::lock_guard lock(mutex);
        latest = entries;
        changed.notify_all();
    };
    // has reads latest without locking, so it is called only with mutex held, inside a waitFor
    // predicate or a locked block.
    auto has = [&](const std::string& id) {
        return std::any_of(latest.begin(), latest.end(), [&](const InputEntry& e) { return e.choice.id() == id; });
    };
    auto waitFor = [&](auto pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), pred);
    };
    catalog.start();
    ASSERT_TRUE(waitFor([&] { return has("output:loopsink") && has("output:headphones") && has("mic:usbmic"); }));
    {
        std::lock_guard lock(mutex);
        // A monitor is no microphone; nothing plays yet but the keep-alive streams, which name no application.
        EXPECT_FALSE(has("mic:loopsink.monitor"));
        auto usb = std::find_if(latest.begin(), latest.end(), [](auto& e) { return e.choice.id() == "mic:usbmic"; });
        EXPECT_FALSE(usb->label.empty());
        // Before Alpha starts, the keep-alive pacat streams are the only applications allowed in
        // the list.
        EXPECT_TRUE(std::none_of(latest.begin(), latest.end(), [](const InputEntry& e) {
            return e.choice.kind == InputChoice::Kind::application && e.choice.name != "pacat";
        }));
    }

    pid_t a = server.startPlaying(writeSound(server, "a", noiseSound(), 0.3), "loopsink", "Alpha", "video-call");
    // Alpha was started with the icon name video-call; its entry must carry that as its icon and
    // the application name as its label.
    ASSERT_TRUE(waitFor([&] { return has("app:Alpha"); }));
    {
        std::lock_guard lock(mutex);
        auto alpha = std::find_if(latest.begin(), latest.end(), [](auto& e) { return e.choice.id() == "app:Alpha"; });
        EXPECT_EQ(alpha->label, "Alpha");
        EXPECT_EQ(alpha->icon, "video-call");
    }
    // Once the player has finished, Alpha's entry must leave the list.
    ASSERT_TRUE(PulseTestServer::waitPlayed(a));
    ASSERT_TRUE(waitFor([&] { return !has("app:Alpha"); }));
    ASSERT_TRUE(server.unloadModule(headphones));
    ASSERT_TRUE(waitFor([&] { return !has("output:headphones"); }));
    catalog.stop();
}
