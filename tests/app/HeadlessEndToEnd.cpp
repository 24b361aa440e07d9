// quelm-headless for real: a private PulseAudio server with a null sink, speech
// from espeak-ng played into it, and the simulated translation service on 127.0.0.1,
// which answers with what the recording says where each request's audio lies in it.
#include "tests/app/ModelFixture.h"
#include "sim/SimService.h"
#include "sim/Timeline.h"
#include "tests/support/PulseTestServer.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

namespace quelm {
namespace {

struct SpokenPair {
    const char* src;
    const char* dst;
};

// What is said, and its translation.
const SpokenPair kSpoken[] = {
    {"Good morning everyone, and thank you all for coming to the meeting today.",
     "Bom dia a todos, e obrigado a todos por virem à reunião de hoje."},
    {"We will talk about the plans for the next week and the weather.",
     "Vamos falar sobre os planos para a próxima semana e sobre o tempo."},
};

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Reads the program's standard output until `pred` holds for it (or a guard limit passes).
bool readUntil(QProcess& p, QByteArray& out, const std::function<bool(const QByteArray&)>& pred, int guardMs) {
    QElapsedTimer guard;
    guard.start();
    while (!pred(out) && guard.elapsed() < guardMs) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning) break;
    }
    out += p.readAllStandardOutput();
    return pred(out);
}

TEST(HeadlessEndToEnd, ListensToSpeechInTheSinkPrintsTheCaptionsAndSavesTheSession) {
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    QTemporaryDir dir;
    const QString speech = dir.filePath("speech.wav");
    // Two sentences with a pause between them, as a speaker would leave one.
    ASSERT_TRUE(runTool("espeak-ng", {"-w", dir.filePath("a.wav"), QString::fromUtf8(kSpoken[0].src)}));
    ASSERT_TRUE(runTool("espeak-ng", {"-w", dir.filePath("b.wav"), QString::fromUtf8(kSpoken[1].src)}));
    ASSERT_TRUE(runTool("sox", {dir.filePath("a.wav"), dir.filePath("a-pause.wav"), "pad", "0", "3"}));
    ASSERT_TRUE(runTool("sox", {dir.filePath("a-pause.wav"), dir.filePath("b.wav"), speech, "pad", "0", "3"}));

    // Where each sentence lies in the recording: the first from the start, the second after the pause.
    auto seconds = [](const QString& wav) {
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
        if (f) sf_close(f);
        return f && info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
    };
    const double first = seconds(dir.filePath("a.wav"));
    const double second = seconds(dir.filePath("b.wav"));
    ASSERT_GT(first, 1.0);
    ASSERT_GT(second, 1.0);
    sim::Timeline timeline;
    timeline.entries.push_back({0.0, first, kSpoken[0].src, kSpoken[0].dst, std::nullopt, {}});
    timeline.entries.push_back({first + 3, first + 3 + second, kSpoken[1].src, kSpoken[1].dst, std::nullopt, {}});
    const std::string timelinePath = dir.filePath("timeline.json").toStdString();
    std::ofstream(timelinePath) << timeline.toJson();
    std::string error;
    std::shared_ptr<sim::SimService> simulated =
        sim::loadSimService(timelinePath, speech.toStdString(), std::nullopt, error);
    ASSERT_TRUE(simulated) << error;

    test::TestHttpServer service;
    auto requests = std::make_shared<std::atomic<int>>(0);
    auto lock = std::make_shared<std::mutex>();
    const auto began = std::chrono::steady_clock::now();
    service.handle("POST", "/api/listen-translate", [simulated, requests, lock, began](const httplib::Request& req,
                                                                                      httplib::Response& res) {
        sim::RequestParts parts{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) parts.headers.emplace_back(k, v);
        std::lock_guard guard(*lock);
        const auto answer =
            simulated->answer(parts, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        ++*requests;
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    });
    service.start();

    const QString sessions = dir.filePath("sessions");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELM_SERVICE_URL", QString::fromStdString(service.url()));
    env.insert("QUELM_SESSIONS_DIR", sessions);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess headless;
    headless.setProcessEnvironment(env);
    headless.setProcessChannelMode(QProcess::SeparateChannels);
    headless.start(QStringLiteral(QUELM_HEADLESS), {"--headless", "--input", "system", "--source", "en", "--target", "pt"});
    ASSERT_TRUE(headless.waitForStarted());

    QByteArray out;
    ASSERT_TRUE(readUntil(headless, out, [](const QByteArray& o) { return o.contains("-- listening to this computer's audio"); },
                          20000))
        << out.constData() << headless.readAllStandardError().constData();

    // Plays the whole recording (paplay returns when it is done), then Ctrl-C (SIGTERM
    // here) once the first caption is in: the session sends what it still holds, waits
    // for the answers and saves itself. Nothing heard is lost.
    ASSERT_TRUE(pulse.play(speech.toStdString(), "loopsink"));
    readUntil(headless, out, [](const QByteArray& o) { return o.contains("  ⟵  "); }, 20000);
    headless.terminate();
    ASSERT_TRUE(readUntil(headless, out, [](const QByteArray& o) { return o.contains("-- saved "); }, 30000))
        << out.constData();
    ASSERT_TRUE(headless.waitForFinished(30000));
    EXPECT_EQ(headless.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(headless.exitCode(), 0) << out.constData();
    ASSERT_GE(requests->load(), 1) << out.constData();

    // The printed captions say both sentences, each word once and in order, however the
    // service's answers split them into lines; the transcript holds the same lines.
    QStringList heard, translated;
    QByteArray transcript;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty() || line.startsWith("-- ")) continue;
        QByteArray caption = line;
        const QList<QByteArray> sides = caption.replace("  ⟵  ", "\t").split('\t');
        ASSERT_EQ(sides.size(), 2) << line.constData();
        translated << QString::fromUtf8(sides[0]);
        heard << QString::fromUtf8(sides[1]);
        if (!transcript.isEmpty()) transcript += "\n\n";
        transcript += sides[0] + "\n" + sides[1];
    }
    auto words = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); };
    EXPECT_EQ(words(heard.join(u' ')), words(QString::fromUtf8(kSpoken[0].src) + u' ' + kSpoken[1].src))
        << out.constData();
    EXPECT_EQ(words(translated.join(u' ')), words(QString::fromUtf8(kSpoken[0].dst) + u' ' + kSpoken[1].dst))
        << out.constData();

    // The session folder holds the recording of what was heard, the transcript of what was
    // shown and the timing of its lines.
    const QStringList files = QDir(sessions).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
    EXPECT_TRUE(files[0].startsWith("quelm-en-pt-") && files[0].endsWith(".caf"));
    EXPECT_EQ(files[1], QString(files[0]).replace(".caf", ".times.json"));
    EXPECT_EQ(files[2], QString(files[0]).replace(".caf", ".txt"));
    QFile txt(QDir(sessions).filePath(files[2]));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll(), transcript);

    CafContents caf = readCaf(QDir(sessions).filePath(files[0]));
    ASSERT_TRUE(caf.opened);
    EXPECT_EQ(caf.rate, 48000);
    EXPECT_EQ(caf.channels, 1);
    // The speech is in the recording: at least its length, and not silence.
    SF_INFO info{};
    SNDFILE* s = sf_open(speech.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_TRUE(s);
    sf_close(s);
    const double speechSeconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GE(caf.pcm.size() / 2.0 / 48000.0, speechSeconds - 0.5);
    double energy = 0;
    for (std::size_t i = 0; i + 1 < caf.pcm.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(caf.pcm[i]) |
                                                 (static_cast<std::uint8_t>(caf.pcm[i + 1]) << 8));
        energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(std::sqrt(energy / (caf.pcm.size() / 2.0)), 300.0);
}

}  // namespace
}  // namespace quelm
