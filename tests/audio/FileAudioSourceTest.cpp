/*
 * Drives FileAudioSource through the Collector, using WAV files written into a temporary directory
 * for each test. In fast mode (a second constructor argument of 0) the whole stereo file must come
 * out as 16-bit mono through the chosen downmix form and end with kEnded. In real-time mode (1.0)
 * delivery must keep pace with the clock and must stop as soon as stop() returns. The source must
 * also accept stop() from its own callback, start again after that, and fail the start with
 * kUnreadable for a file it cannot decode.
 */
#include "audio/FileAudioSource.h"

#include "tests/audio/Collector.h"
#include "tests/audio/TestSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using quelm::Collector;
using quelm::DownmixForm;
using quelm::FileAudioSource;
using quelm::startAndWait;
namespace ts = quelm::testsignal;

namespace {

class TempDir {
public:
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; the
    // destructor removes the directory together with its contents.
    TempDir() {
        char tmpl[] = "/tmp/quelm-file-source-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace

TEST(FileAudioSource, FastModeDeliversTheWholeFileThroughTheConversionAndReportsItsEnd) {
    TempDir dir;
    // Frames with known conversions first, then enough sound for several chunks (not a whole number of them).
    std::vector<float> frames = {0.5f, -0.5f, 1.0f, 1.0f, -1.5f, -1.5f, 0.00001f, 0.00001f};
    auto tail = ts::spread(ts::sweep(22050, 0.5, 100, 3000, 0.4), 2);
    frames.insert(frames.end(), tail.begin(), tail.end());
    const std::string path = dir.file("known.wav");
    ASSERT_TRUE(ts::writeFile(path, frames, 22050, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    // Scaling -1.5 and then clamping reaches the int16 floor of -32768, while clamping to -1.0
    // first and then scaling gives -32767; the two forms differ only below full scale.
    for (auto [form, belowFullScale] : {std::pair{DownmixForm::scaleThenClamp, -32768.0},
                                        std::pair{DownmixForm::clampThenScale, -32767.0}}) {
        FileAudioSource source(path, 0, form);
        Collector got;
        got.attach(source);
        ASSERT_EQ(startAndWait(source), "");
        EXPECT_EQ(source.sampleRate(), 22050);
        ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
        source.stop();

        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.stops, std::vector<std::string>{FileAudioSource::kEnded});
        auto s = ts::samples(got.pcm);
        ASSERT_EQ(s.size(), frames.size() / 2);
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[1], 32767);
        EXPECT_EQ(s[2], belowFullScale);
        EXPECT_EQ(s[3], 0);
        // About 11029 samples at 441 per chunk make about 26 chunks, the last one short, so there
        // are more than 20 and none is larger than 441.
        EXPECT_GT(got.chunks, 20u);
        EXPECT_EQ(got.largestChunk, 441u * 2);  // 20 ms at 22.05 kHz
    }
}

TEST(FileAudioSource, RealTimeModeIsPacedAndStopEndsDeliveryAtOnce) {
    TempDir dir;
    const std::string path = dir.file("second.wav");
    ASSERT_TRUE(ts::writeFile(path, ts::sweep(8000, 1.0, 200, 1000, 0.5), 8000, 1));
    FileAudioSource source(path, 1.0);
    Collector got;
    got.attach(source);

    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(startAndWait(source), "");
    // 8000 * 2 * 3 / 10 is 4800 bytes, which is 0.3 s of 16-bit mono at 8 kHz.
    ASSERT_TRUE(got.waitFor([&] { return got.pcm.size() >= 8000 * 2 * 3 / 10; }));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // 0.3 s of sound is not handed over before 0.3 s have passed (less one 20 ms chunk of slack).
    EXPECT_GE(elapsed, 0.28);
    source.stop();

    std::size_t atStop;
    {
        std::lock_guard lock(got.mutex);
        atStop = got.pcm.size();
        // The file holds 16000 bytes, so stopping before all of them arrive shows the pacing held.
        EXPECT_LT(atStop, 8000u * 2);
    }
    // 100 ms later the byte count must not have moved: no chunk may arrive once stop() has
    // returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.pcm.size(), atStop);
    EXPECT_TRUE(got.stops.empty());  // asked to stop: not a stop of its own
}

TEST(FileAudioSource, StopFromItsOwnCallbackAndStartAgain) {
    TempDir dir;
    const std::string path = dir.file("short.wav");
    ASSERT_TRUE(ts::writeFile(path, ts::sweep(16000, 0.2, 200, 1000, 0.5), 16000, 1));
    FileAudioSource source(path, 0);
    Collector got;
    got.attach(source);
    // Replaces the collector's PCM callback, so the first chunk stops the source from inside its
    // own delivery.
    source.onPCM = [&](std::string_view) {
        source.stop();  // the app's thread hop is optional; stopping here must not deadlock
        std::lock_guard lock(got.mutex);
        ++got.chunks;
        got.changed.notify_all();
    };
    ASSERT_EQ(startAndWait(source), "");
    ASSERT_TRUE(got.waitFor([&] { return got.chunks == 1; }));
    // 50 ms later there must still be exactly one chunk, which shows the stop took effect from
    // within the callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.chunks, 1u);
    }

    // Attaching again restores the collector's own callbacks, so the second run plays to the end
    // and reports a stop.
    got.attach(source);
    ASSERT_EQ(startAndWait(source), "");
    EXPECT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
}

TEST(FileAudioSource, AFileThatCannotBeReadFailsTheStart) {
    TempDir dir;
    const std::string garbage = dir.file("garbage.wav");
    std::ofstream(garbage) << "this is not a sound file";
    // A missing file and a text file with a .wav name must both fail the start with kUnreadable
    // and deliver no PCM; stop() must still be callable after a failed start.
    for (const std::string& path : {dir.file("missing.wav"), garbage}) {
        FileAudioSource source(path, 0);
        bool called = false;
        source.onPCM = [&](std::string_view) { called = true; };
        EXPECT_EQ(startAndWait(source), FileAudioSource::kUnreadable);
        source.stop();
        EXPECT_FALSE(called);
    }
}
