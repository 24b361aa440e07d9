// quelm-headless choosing what to listen to, on a private PulseAudio server.
#include "tests/app/ModelFixture.h"
#include "tests/audio/TestSignal.h"
#include "tests/support/PulseTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelm {
namespace {

namespace ts = testsignal;

// Every run gets HOME, the config folder, the data folder and the sessions folder inside the
// test's temporary folder, so nothing is read from or written to the real user's folders. The
// session bus address is taken out of the inherited environment, so the child does not use the
// test runner's bus.
QProcessEnvironment headlessEnvironment(const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing answers here: requests fail at once, and capture goes on regardless.
    env.insert("QUELM_SERVICE_URL", "http://127.0.0.1:9");
    env.insert("QUELM_SESSIONS_DIR", dir.filePath("sessions"));
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

// Polls standard output in 100 ms steps and appends it to `out` until `pred` holds, the guard time
// passes or the process has exited. It drains once more after the loop, so output written just
// before exit is still read. A timeout gives false rather than an error. `out` keeps growing
// across calls, so a predicate sees everything printed so far, not just the newest part.
bool readUntil(QProcess& p, QByteArray& out, const std::function<bool(const QByteArray&)>& pred, int guardMs) {
    QElapsedTimer guard;
    guard.start();
    while (!pred(out) && guard.elapsed() < guardMs) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning) break;
    }
    out += p.readAllStandardOutput();
    return pred(out);
}

// Writes `sound` as a 48 kHz, two-channel WAV in the server's folder, padded at both ends by
// `ts::padded`. A failed write is only an EXPECT, so the test goes on and the path is still
// returned.
std::string soundFile(const PulseTestServer& server, const std::string& name, const std::vector<float>& sound) {
    const std::string file = server.dir() + "/" + name + ".wav";
    EXPECT_TRUE(ts::writeFile(file, ts::spread(ts::padded(sound, 48000, 0.3, 0.2), 2), 48000, 2));
    return file;
}

// With an extra sink, a 44.1 kHz mono virtual microphone and an application called Alpha playing,
// `--list-inputs` prints one tab-separated line of id and label per input. The two fixed choices
// come first, then ids of the form `output:`, `mic:` and `app:`.
TEST(HeadlessInputs, ListsEveryOutputMicrophoneAndPlayingApplicationWithStableIdentifiers) {
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    ASSERT_GE(pulse.addSink("headphones"), 0);
    ASSERT_GE(pulse.addVirtualMic("usbmic", 44100, 1), 0);
    pid_t player = pulse.startPlaying(soundFile(pulse, "n", ts::noise(48000, 3.0, 0.2, 3)), "loopsink", "Alpha");
    // The listing is taken only once the server shows Alpha's stream; a listing taken earlier
    // could leave out `app:Alpha`.
    ASSERT_TRUE(waitUntil([&] { return pulse.sinkInputOf("Alpha") >= 0; }, 5));

    QTemporaryDir dir;
    QProcess headless;
    headless.setProcessEnvironment(headlessEnvironment(dir));
    headless.start(QStringLiteral(QUELM_HEADLESS), {"--headless", "--list-inputs"});
    ASSERT_TRUE(headless.waitForFinished(10000));
    EXPECT_EQ(headless.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(headless.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "system\tThis computer's audio");
    EXPECT_EQ(lines[1], "mic\tMicrophone");
    QStringList ids;
    for (const QString& line : lines) ids << line.section('\t', 0, 0);
    for (const char* id : {"output:loopsink", "output:headphones", "mic:usbmic", "app:Alpha"})
        EXPECT_TRUE(ids.contains(id)) << id << "\n" << lines.join('\n').toStdString();
    // A sink's monitor source is not offered as a microphone; sinks appear only under `output:`.
    EXPECT_FALSE(ids.contains("mic:loopsink.monitor"));
    // The three-second noise player is stopped and waited for before `pulse` goes out of scope.
    kill(player, SIGTERM);
    PulseTestServer::waitPlayed(player);
}

// The session is started with `app:Alpha` before Alpha plays, so it first prints a waiting line.
// Alpha and Beta then play into the same sink at once, and the saved recording must hold Alpha's
// sweep but not Beta's noise.
TEST(HeadlessInputs, RecordsOnlyTheChosenApplicationAndSaysWhileItWaits) {
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    QTemporaryDir dir;
    QProcess headless;
    headless.setProcessEnvironment(headlessEnvironment(dir));
    headless.start(QStringLiteral(QUELM_HEADLESS), {"--headless", "--input", "app:Alpha", "--source", "en"});
    QByteArray out;
    // Counts occurrences because `out` accumulates: one waiting line is printed at start, and a
    // second after Alpha's stream has ended.
    auto waits = [](const QByteArray& o) { return o.count("-- waiting for Alpha to play sound"); };
    ASSERT_TRUE(readUntil(headless, out, [&](const QByteArray& o) { return waits(o) == 1; }, 15000))
        << out.constData() << headless.readAllStandardError().constData();

    const auto sweep = ts::sweep(48000, 0.6, 200, 5000, 0.5);
    const auto noise = ts::noise(48000, 0.6, 0.3, 11);
    pid_t a = pulse.startPlaying(soundFile(pulse, "a", sweep), "loopsink", "Alpha");
    pid_t b = pulse.startPlaying(soundFile(pulse, "b", noise), "loopsink", "Beta");
    ASSERT_TRUE(PulseTestServer::waitPlayed(a));
    ASSERT_TRUE(PulseTestServer::waitPlayed(b));
    ASSERT_TRUE(readUntil(headless, out, [&](const QByteArray& o) { return waits(o) == 2; }, 10000)) << out.constData();
    EXPECT_TRUE(out.contains("-- listening to Alpha"));
    headless.terminate();
    ASSERT_TRUE(readUntil(headless, out, [](const QByteArray& o) { return o.contains(".caf"); }, 30000))
        << out.constData();
    ASSERT_TRUE(headless.waitForFinished(30000));

    // Takes the text after the first "-- saved " (9 characters long) up to the end of its line.
    // For example, "-- saved /s/x.caf\n-- saved /s/x.txt" gives "/s/x.caf".
    const QString caf = QString::fromUtf8(out.mid(out.indexOf("-- saved ") + 9).split('\n').first());
    const CafContents recording = readCaf(caf);
    ASSERT_TRUE(recording.opened) << caf.toStdString();
    EXPECT_EQ(recording.rate, 48000);
    const auto captured = ts::samples(recording.pcm);
    // The sweep must be found with correlation above 0.9; Beta's noise, played at the same time
    // into the same sink, must stay below 0.1.
    EXPECT_GT(ts::find(captured, sweep).correlation, 0.9);
    EXPECT_LT(ts::find(captured, noise, 12000).correlation, 0.1);
}

}  // namespace
}  // namespace quelm
