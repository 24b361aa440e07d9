// quelm-headless with the user's own servers and no sign-in: a recording played from a
// file (fast), the own-service stand-ins on 127.0.0.1 answering what it says, and the
// key handed over through the environment only.
#include "tests/tools/SimSignals.h"
#include "tools/own-service-standin/StandinHttpClient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelm;
using namespace quelm::standin;

namespace {

const QString kKey = QStringLiteral("sk-own-7f3a9c21e5d04b68");

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end, or until its output holds `stopAt` (then it is killed:
// what it does afterwards is not what the caller looks at).
Finished runHeadless(const QTemporaryDir& dir, const QStringList& args, const QString& key,
                     const QByteArray& stopAt = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELM_SESSIONS_DIR", dir.filePath("sessions"));
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    // No keyring and no Quelm service: nothing but the command line and the environment.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("QUELM_SERVICE_URL", "http://127.0.0.1:9");
    env.remove("QUELM_TRANSLATE_KEY");
    if (key.isEmpty()) env.remove("QUELM_SERVICE_KEY");
    else env.insert("QUELM_SERVICE_KEY", key);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUELM_HEADLESS), args);
    Finished run;
    if (!p.waitForStarted()) return run;
    // Bounded: the recording plays at four times real time and the stand-ins answer at once.
    QElapsedTimer guard;
    guard.start();
    while (p.state() != QProcess::NotRunning && guard.elapsed() < 60000) {
        p.waitForReadyRead(100);
        run.out += p.readAllStandardOutput();
        run.err += p.readAllStandardError();
        if (!stopAt.isEmpty() && run.out.contains(stopAt)) break;
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out += p.readAllStandardOutput();
    run.err += p.readAllStandardError();
    return run;
}

class OwnServiceHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        rec_ = test::syllableRecording(3, 23);
        wav_ = dir_.filePath("speech.wav");
        test::writeWav(wav_.toStdString(), rec_.samples);
        OwnServiceStandin::Options options;
        options.key = kKey.toStdString();  // as STANDIN_KEY: a request without it is refused (401)
        standin_ = std::make_shared<OwnServiceStandin>(
            rec_.timeline, std::make_shared<const sim::SourceRecording>(rec_.samples), options);
        server_ = std::make_unique<StandinServer>(standin_);
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override {
        if (server_) server_->stop();
    }

    QStringList args() const {
        const QString url = QString::fromStdString(server_->url());
        return {"--headless",  "--input",     "file:" + wav_, "--speed", "4",  "--source",
                "en",          "--target",    "pt",           "--service", "own", "--service-url",
                url,           "--service-model", "whisper-1", "--translate", "libretranslate", "--translate-url",
                url,           "--allow-http"};
    }

    QTemporaryDir dir_;
    test::SyllableRecording rec_;
    QString wav_;
    std::shared_ptr<OwnServiceStandin> standin_;
    std::unique_ptr<StandinServer> server_;
};

TEST_F(OwnServiceHeadless, CaptionsAFileThroughTheOwnServersWithoutSignInAndNeverShowsTheKey) {
    const Finished run = runHeadless(dir_, args(), kKey);
    const std::string shown = run.out.toStdString() + "\n--- stderr:\n" + run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << shown;
    EXPECT_FALSE(run.err.contains("not signed in")) << shown;

    // The printed captions say every sentence and its translation, in order, each once.
    QStringList heard, translated;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty() || line.startsWith("-- ")) continue;
        const QStringList sides = QString::fromUtf8(line).split(QStringLiteral("  ⟵  "));
        ASSERT_EQ(sides.size(), 2) << line.constData() << "\n" << shown;
        translated << sides[0];
        heard << sides[1];
    }
    QStringList wantHeard, wantTranslated;
    for (const auto& e : rec_.timeline.entries) {
        wantHeard << QString::fromStdString(e.src);
        wantTranslated << QString::fromStdString(e.dst);
    }
    auto words = [](const QStringList& lines) { return lines.join(u' ').split(u' ', Qt::SkipEmptyParts); };
    EXPECT_EQ(words(heard), words(wantHeard)) << shown;
    EXPECT_EQ(words(translated), words(wantTranslated)) << shown;
    EXPECT_TRUE(run.out.contains("-- saved ")) << shown;

    // The key reached the servers (they refuse a request without it) and went nowhere else.
    const auto seen = standin_->transcriptions();
    ASSERT_FALSE(seen.empty());
    for (const auto& t : seen) EXPECT_EQ(t.authorization, "Bearer " + kKey.toStdString());
    EXPECT_GE(standin_->requestsByPath()["/translate"], 1);
    EXPECT_FALSE(run.out.contains(kKey.toUtf8())) << shown;
    EXPECT_FALSE(run.err.contains(kKey.toUtf8())) << shown;
}

TEST_F(OwnServiceHeadless, WithoutAKeyTheUserReadsThatTheServerRefusedIt) {
    // No key in the environment and no keyring: the server refuses, and the user reads why.
    const QByteArray refused = "-- error: your server refused the key (401)";
    const Finished run = runHeadless(dir_, args(), QString(), refused);
    EXPECT_TRUE(run.out.contains(refused)) << run.out.constData() << "\n--- stderr:\n" << run.err.constData();
    EXPECT_FALSE(run.out.contains("  ⟵  ")) << run.out.constData();
}

TEST_F(OwnServiceHeadless, RefusesAKeyOnTheCommandLineWithoutRepeatingIt) {
    for (const QStringList& extra : {QStringList{"--service-key", kKey}, QStringList{"--service-key=" + kKey},
                                     QStringList{"--key", kKey}}) {
        const Finished run = runHeadless(dir_, args() + extra, QString());
        const std::string shown = run.out.toStdString() + "\n--- stderr:\n" + run.err.toStdString();
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(run.err.contains("keys are not taken on the command line")) << shown;
        EXPECT_TRUE(run.err.contains("QUELM_SERVICE_KEY")) << shown;
        EXPECT_FALSE(run.out.contains(kKey.toUtf8()) || run.err.contains(kKey.toUtf8())) << shown;
    }
    // Nothing was sent anywhere.
    EXPECT_TRUE(standin_->transcriptions().empty());
}

}  // namespace
