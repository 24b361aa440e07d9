/*
 * Plays real CAF recordings through a private sound server and listens to what that server's
 * output plays, to check that RecordingPlayer and SessionsViewModel start, stop and switch
 * playback audibly. writeRecording lays down 16-bit mono files of quiet followed by a tone. Output
 * gathers the raw bytes a SystemAudioTap delivers, and levelOver turns those that arrive during a
 * wait into an RMS level. The fixture starts the server and then the tap, failing before any test
 * runs if either reports an error. Tests compare levels against kHeard and kSilent and watch
 * playingURLChanged.
 */
#include "sessions/RecordingPlayer.h"
#include "sessions/SessionsViewModel.h"

#include "audio/SystemAudioTap.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/sessions/SessionFolder.h"
#include "tests/support/PulseTestServer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>

using namespace quelm;

namespace {

constexpr int kRate = 48000;

// Writes a session recording (16-bit mono CAF): a moment of quiet, then a tone.
void writeRecording(const QString& path, double toneSeconds) {
    // kRate / 5 = 9600 zero samples, so every recording opens with 0.2 s of quiet before the tone.
    std::vector<short> samples(kRate / 5, 0);
    for (int i = 0; i < int(toneSeconds * kRate); ++i)
        samples.push_back(short(12000 * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // With one channel each frame is one sample, so the vector's size is the frame count.
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

// Listens to everything the private server's output plays.
class Output {
public:
    Output() {
        // The callback is set before start so no early chunk is lost. It appends under mutex_
        // because levelOver reads pcm_ from the test thread.
        tap_.onPCM = [this](std::string_view pcm) {
            std::lock_guard lock(mutex_);
            pcm_.append(pcm);
        };
        std::promise<std::string> started;
        // start reports through the callback with an error string; SetUp treats an empty string as
        // started.
        tap_.start([&](std::string error) { started.set_value(std::move(error)); });
        // Blocking on the future keeps the constructor waiting until start has reported, so the
        // local promise outlives the callback's set_value.
        error_ = started.get_future().get();
    }
    // Stopping the tap first means onPCM no longer runs once the mutex and buffer are destroyed.
    ~Output() { tap_.stop(); }
    const std::string& error() const { return error_; }

    // The level of what was played over the last `seconds`, waiting for them to pass
    // (the event loop runs meanwhile, so the player's reports arrive).
    double levelOver(double seconds) {
        std::size_t from = 0;
        {
            std::lock_guard lock(mutex_);
            // Only bytes past this offset count, so the level covers just the wait that follows.
            from = pcm_.size();
        }
        // qWait runs the event loop, so the player's queued reports are handled while sound plays.
        QTest::qWait(int(seconds * 1000));
        std::lock_guard lock(mutex_);
        double sum = 0;
        std::size_t n = 0;
        // Bytes are read as little-endian signed 16-bit pairs; the i + 1 bound drops a trailing
        // odd byte.
        for (std::size_t i = from; i + 1 < pcm_.size(); i += 2, ++n) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm_[i]) |
                                                     (static_cast<std::uint8_t>(pcm_[i + 1]) << 8));
            sum += double(v) * v;
        }
        // When nothing arrived the level is 0, which counts as silent.
        return n ? std::sqrt(sum / double(n)) : 0;
    }

private:
    SystemAudioTap tap_;
    std::mutex mutex_;
    std::string pcm_;
    std::string error_;
};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be up before Output taps its output.
        ASSERT_TRUE(server.ok()) << server.error();
        output = std::make_unique<Output>();
        ASSERT_EQ(output->error(), "");
    }

    QUrl recording(const QString& name, double seconds) {
        // SessionFolder creates the folder only when it writes a file, and libsndfile writes the
        // file here itself, so the folder is made first.
        QDir().mkpath(folder.path());
        writeRecording(folder.file(name), seconds);
        return QUrl::fromLocalFile(folder.file(name));
    }

    PulseTestServer server;
    std::unique_ptr<Output> output;
    SessionFolder folder;
};

// The threshold sits far below the tone's ≈8485 RMS and far above kSilent, which demands
// near-exact silence.
constexpr double kHeard = 1000;   // a tone at 12000 peak is about 8500 RMS
constexpr double kSilent = 1.0;

}  // namespace

TEST_F(PlaybackTest, TogglePlaysARecordingAndTogglingItAgainStopsIt) {
    // At 5 s, the tone is still sounding when the test toggles it off after about 0.8 s.
    const QUrl url = recording(QStringLiteral("long.caf"), 5.0);
    RecordingPlayer player;
    QSignalSpy changed(&player, &RecordingPlayer::playingURLChanged);

    player.toggle(url);
    EXPECT_EQ(player.playingURL(), url);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GT(output->levelOver(0.8), kHeard);

    player.toggle(url);
    // Once stopped, playingURL tests false and playingUrlValue is an empty QUrl.
    EXPECT_FALSE(player.playingURL());
    EXPECT_EQ(player.playingUrlValue(), QUrl());
    EXPECT_EQ(changed.count(), 2);
    output->levelOver(0.3);  // what was mixed before the stop drains out
    EXPECT_LT(output->levelOver(0.4), kSilent);
}

// 0.2 s of quiet plus 0.3 s of tone ends on its own within the 5 s wait. The store gets no
// language names and no desktop because only playback is used.
TEST_F(PlaybackTest, ARecordingThatEndsReturnsItsRowToPlay) {
    recording(QStringLiteral("short.caf"), 0.3);
    SessionServices::Config config;
    config.store = std::make_shared<SavedSessionStore>(folder.path(), LanguageNames{}, nullptr);
    SessionServices services(config);
    SessionsViewModel model;
    model.setServices(&services);
    ASSERT_EQ(model.rowCount(), 1);
    QSignalSpy changed(model.player(), &RecordingPlayer::playingURLChanged);

    model.toggle(0);
    EXPECT_TRUE(model.data(model.index(0), SessionsViewModel::PlayingRole).toBool());
    // The help text follows the row's state: "Pause" while it plays, "Play recording" once it has
    // ended.
    EXPECT_EQ(model.data(model.index(0), SessionsViewModel::PlayHelpRole).toString(), QStringLiteral("Pause"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(model.player()->playingURL());
    EXPECT_FALSE(model.data(model.index(0), SessionsViewModel::PlayingRole).toBool());
    EXPECT_EQ(model.data(model.index(0), SessionsViewModel::PlayHelpRole).toString(), QStringLiteral("Play recording"));
}

TEST_F(PlaybackTest, PlayingASecondRowStopsTheFirst) {
    recording(QStringLiteral("a.caf"), 6.0);
    recording(QStringLiteral("b.caf"), 0.3);
    // Touching a.caf to the later date puts it in row 0 and b in row 1.
    folder.touch(QStringLiteral("a.caf"), at(QStringLiteral("2026-01-02T00:00:00")));
    folder.touch(QStringLiteral("b.caf"), at(QStringLiteral("2026-01-01T00:00:00")));
    SessionServices::Config config;
    config.store = std::make_shared<SavedSessionStore>(folder.path(), LanguageNames{}, nullptr);
    SessionServices services(config);
    SessionsViewModel model;
    model.setServices(&services);
    ASSERT_EQ(model.data(model.index(0), SessionsViewModel::SessionIdRole).toString(), QStringLiteral("a"));

    model.toggle(0);
    EXPECT_GT(output->levelOver(0.5), kHeard);
    model.toggle(1);
    EXPECT_FALSE(model.data(model.index(0), SessionsViewModel::PlayingRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), SessionsViewModel::PlayingRole).toBool());
    // Once the short one has ended the output is quiet: the long one is not playing on.
    QSignalSpy changed(model.player(), &RecordingPlayer::playingURLChanged);
    // The change awaited is b's end, about 0.5 s after it started.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(model.player()->playingURL());
    output->levelOver(0.3);
    EXPECT_LT(output->levelOver(0.4), kSilent);
}

TEST_F(PlaybackTest, TheEndOfAnEarlierRecordingDoesNotStopALaterOne) {
    // 0.2 s of quiet plus 0.2 s of tone ends well within the 1200 ms sleep.
    const QUrl first = recording(QStringLiteral("first.caf"), 0.2);
    const QUrl second = recording(QStringLiteral("second.caf"), 5.0);
    RecordingPlayer player;
    player.play(first);
    // The first ends while the main thread is busy: its end notice waits in the
    // queue until after the second has started.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    player.play(second);
    // Running the event loop here delivers the first file's late end notice. Playback must still
    // be sounding and still name the second URL afterwards.
    EXPECT_GT(output->levelOver(0.6), kHeard);
    EXPECT_EQ(player.playingURL(), second);
}

TEST_F(PlaybackTest, AFileThatIsNotAudioDoesNotPlay) {
    folder.write(QStringLiteral("broken.caf"), "Good morning\nBom dia");
    RecordingPlayer player;
    QSignalSpy changed(&player, &RecordingPlayer::playingURLChanged);
    // A text file named .caf, a file that does not exist and a remote URL each fail to start, and
    // playingURLChanged never fires.
    player.toggle(QUrl::fromLocalFile(folder.file(QStringLiteral("broken.caf"))));
    player.toggle(QUrl::fromLocalFile(folder.file(QStringLiteral("missing.caf"))));
    player.toggle(QUrl(QStringLiteral("https://example.com/a.caf")));
    EXPECT_FALSE(player.playingURL());
    EXPECT_EQ(changed.count(), 0);
}

// Trashing the playing session stops it before its files move; closing the panel
// stops playback too.
class CheckingDesktop final : public DesktopActions {
public:
    RecordingPlayer* player = nullptr;
    bool playingWhileMoved = false;
    void openFile(const QString&) override {}
    void reveal(const QStringList&) override {}
    // It records whether the player still had a URL when a file was moved. It then deletes the
    // file so the listing drops the session.
    bool moveToTrash(const QString& path) override {
        if (player && player->playingURL()) playingWhileMoved = true;
        return QFile::remove(path);
    }
};

TEST_F(PlaybackTest, TrashingThePlayingSessionStopsItFirstAndClosingStopsPlayback) {
    recording(QStringLiteral("doomed.caf"), 5.0);
    folder.write(QStringLiteral("doomed.txt"));
    recording(QStringLiteral("kept.caf"), 5.0);
    // Dating kept.caf to 2001 makes doomed the newest, so it is row 0.
    folder.touch(QStringLiteral("kept.caf"), at(QStringLiteral("2001-01-01T00:00:00")));
    auto desktop = std::make_shared<CheckingDesktop>();
    SessionServices::Config config;
    config.store = std::make_shared<SavedSessionStore>(folder.path(), LanguageNames{}, desktop);
    SessionServices services(config);
    SessionsViewModel model;
    desktop->player = model.player();
    model.setServices(&services);
    ASSERT_EQ(model.data(model.index(0), SessionsViewModel::SessionIdRole).toString(), QStringLiteral("doomed"));

    model.toggle(0);
    ASSERT_TRUE(model.player()->playingURL());
    model.trash(0);
    // playingWhileMoved stays false only if trash stopped playback before the first file moved.
    EXPECT_FALSE(desktop->playingWhileMoved);
    EXPECT_FALSE(model.player()->playingURL());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("doomed.caf"))));

    // After the trash, row 0 is kept, which is played and then stopped by close.
    model.toggle(0);
    EXPECT_TRUE(model.player()->playingURL());
    model.close();
    EXPECT_FALSE(model.player()->playingURL());
    output->levelOver(0.3);
    EXPECT_LT(output->levelOver(0.4), kSilent);
}

int main(int argc, char** argv) {
    // The platform is chosen when QGuiApplication is built, so the variable is set first. The app
    // object supplies the event loop that signals and qWait rely on.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
