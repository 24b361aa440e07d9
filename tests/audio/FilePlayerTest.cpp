#include "audio/FilePlayer.h"

#include "audio/SystemAudioTap.h"
#include "tests/audio/Collector.h"
#include "tests/audio/ScopedEnv.h"
#include "tests/audio/TestSignal.h"
#include "tests/support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace quelm;
namespace ts = quelm::testsignal;

namespace {

constexpr int kRate = 48000;
constexpr int kCaf = SF_FORMAT_CAF | SF_FORMAT_PCM_16;

// Records how each run of a player ended.
struct Ends {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> results;

    void attach(FilePlayer& player) {
        player.onFinished = [this](bool ok) {
            std::lock_guard lock(mutex);
            results.push_back(ok);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count, double seconds = 10) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return results.size() >= count; });
    }
    std::vector<bool> snapshot() {
        std::lock_guard lock(mutex);
        return results;
    }
};

std::vector<float> sweep(double seconds = 0.6) { return ts::sweep(kRate, seconds, 200, 5000, 0.5); }

// A recording as a session leaves it: a moment of quiet, then sound. The quiet
// matters to the test: a stream that joins a running output is mixed into audio
// the monitor has already passed on, so the monitor misses its first milliseconds.
std::vector<float> recording(const std::vector<float>& sound) {
    std::vector<float> out(kRate / 5, 0.0f);
    out.insert(out.end(), sound.begin(), sound.end());
    return out;
}

// What the output played while the collector listened, as samples. The capture
// trails the output, by seconds on a busy machine, so it listens until the sweep has
// arrived (or long enough that it never will).
std::vector<double> heard(Collector& got) {
    waitToHear(got, sweep(), kRate, 4);
    std::lock_guard lock(got.mutex);
    return ts::samples(got.pcm);
}

// What the output plays over the next quarter second, as samples.
std::vector<double> quarterSecondMore(Collector& got) {
    const std::size_t until = got.bytes() + kRate / 4 * 2;
    got.waitFor([&] { return got.pcm.size() >= until; });
    std::lock_guard lock(got.mutex);
    return ts::samples(got.pcm);
}

class FilePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        got.attach(tap);
        ASSERT_EQ(startAndWait(tap), "");
    }
    void TearDown() override { tap.stop(); }

    std::string path(const std::string& name) const { return server.dir() + "/" + name; }

    PulseTestServer server;
    SystemAudioTap tap;
    Collector got;
};

}  // namespace

TEST_F(FilePlayerTest, PlaysACafRecordingOnTheDefaultOutputAndReportsItsEnd) {
    ASSERT_TRUE(ts::writeFile(path("session.caf"), recording(sweep()), kRate, 1, kCaf));
    auto player = FilePlayer::open(path("session.caf"));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->sampleRate(), kRate);
    EXPECT_EQ(player->channels(), 1);
    EXPECT_EQ(player->frames(), static_cast<std::int64_t>(recording(sweep()).size()));
    Ends ends;
    ends.attach(*player);

    player->play();
    ASSERT_TRUE(ends.waitFor(1));
    EXPECT_EQ(ends.snapshot(), std::vector<bool>{true});
    EXPECT_GT(ts::find(heard(got), sweep()).correlation, 0.9);

    // Playing again starts from the beginning.
    got.clear();
    player->play();
    ASSERT_TRUE(ends.waitFor(2));
    EXPECT_EQ(ends.snapshot(), (std::vector<bool>{true, true}));
    EXPECT_GT(ts::find(heard(got), sweep()).correlation, 0.9);
}

TEST_F(FilePlayerTest, StopSilencesTheOutputAndReportsNoEnd) {
    ASSERT_TRUE(ts::writeFile(path("long.caf"), sweep(4.0), kRate, 1, kCaf));
    auto player = FilePlayer::open(path("long.caf"));
    ASSERT_TRUE(player);
    Ends ends;
    ends.attach(*player);

    player->play();
    ASSERT_TRUE(got.waitFor([&] {
        auto x = ts::samples(got.pcm);
        return ts::rms(x.data(), x.size()) > 1000;
    }));
    player->stop();
    // What the server had mixed before the stop may still arrive; after that, silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    got.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> after = quarterSecondMore(got);
    ASSERT_FALSE(after.empty());
    EXPECT_LT(ts::rms(after.data(), after.size()), 1.0);
    EXPECT_TRUE(ends.snapshot().empty());
}

TEST_F(FilePlayerTest, AnEmptyRecordingEndsAtOnce) {
    ASSERT_TRUE(ts::writeFile(path("empty.caf"), {}, kRate, 1, kCaf));
    auto player = FilePlayer::open(path("empty.caf"));
    ASSERT_TRUE(player);
    Ends ends;
    ends.attach(*player);
    player->play();
    ASSERT_TRUE(ends.waitFor(1));
    EXPECT_EQ(ends.snapshot(), std::vector<bool>{true});
}

TEST(FilePlayer, DoesNotOpenWhatIsNotReadableAudio) {
    const std::string dir = ::testing::TempDir();
    const std::string text = dir + "/not-audio.caf";
    std::ofstream(text) << "Good morning\nBom dia";
    const std::string empty = dir + "/empty-file.caf";
    std::ofstream(empty).close();
    for (const std::string& file : {dir + "/missing.caf", text, empty, dir}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(FilePlayer::open(file), nullptr);
    }
}

TEST(FilePlayer, ReportsAFailedEndWithoutASoundServer) {
    const std::string file = ::testing::TempDir() + "/nowhere.caf";
    ASSERT_TRUE(ts::writeFile(file, sweep(), kRate, 1, kCaf));
    ScopedEnv noServer("PULSE_SERVER", "unix:" + ::testing::TempDir() + "/no-such-socket");
    auto player = FilePlayer::open(file);
    ASSERT_TRUE(player);
    Ends ends;
    ends.attach(*player);
    player->play();
    ASSERT_TRUE(ends.waitFor(1));
    EXPECT_EQ(ends.snapshot(), std::vector<bool>{false});
}

TEST(FilePlayer, IsDestroyedWhilePlayingWithoutReportingAnEnd) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string file = server.dir() + "/drop.caf";
    ASSERT_TRUE(ts::writeFile(file, sweep(2.0), kRate, 1, kCaf));
    Ends ends;
    {
        auto player = FilePlayer::open(file);
        ASSERT_TRUE(player);
        ends.attach(*player);
        player->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ends.snapshot().empty());
}
