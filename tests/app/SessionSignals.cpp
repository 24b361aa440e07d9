// A running session ended from outside, in a process of its own: SIGTERM, SIGINT
// and SIGHUP finish it as Stop does (the answer still on its way lands), and so
// does quitting; the recording and the transcript are complete afterwards.
#include "tests/app/ModelFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace quelm {
namespace {

// One way to end the helper's session: name labels the test, mode is passed as the helper's second
// argument, and signal is sent to it, with 0 meaning none is sent and the helper quits itself.
struct Ending {
    const char* name;
    const char* mode;
    int signal;
};

// Makes gtest print the parameter by its name in failure messages.
void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class SessionEndedFromOutside : public ::testing::TestWithParam<Ending> {};

// Runs the signal helper in a temporary folder, waits for its "listening" line, ends it by signal
// or lets it quit, then checks its exit, its final status line and the files it left.
TEST_P(SessionEndedFromOutside, FinishesLikeStopAndLeavesCompleteFiles) {
    QTemporaryDir dir;
    QProcess helper;
    helper.start(QStringLiteral(QUELM_SIGNAL_HELPER), {dir.path(), QString::fromLatin1(GetParam().mode)});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && helper.waitForReadyRead(30000)) out += helper.readAllStandardOutput();
    ASSERT_TRUE(out.startsWith("listening ")) << out.constData();
    // The session name is what follows "listening ", which is 10 characters, up to the line feed.
    const QString name = QString::fromUtf8(out.mid(10, out.indexOf('\n') - 10));
    if (GetParam().signal) ::kill(static_cast<pid_t>(helper.processId()), GetParam().signal);
    ASSERT_TRUE(helper.waitForFinished(30000));
    out += helper.readAllStandardOutput();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_TRUE(out.contains("ended stopped\n")) << out.constData();

    const QDir sessions(dir.filePath(QStringLiteral("Quelm")));
    const CafContents caf = readCaf(sessions.filePath(name + ".caf"));
    EXPECT_EQ(caf.rate, 16000);
    // 30 tone chunks of 1600 samples at 2 bytes each: 96000 bytes.
    EXPECT_EQ(caf.pcm.size(), 30u * 1600 * 2);  // every chunk delivered
    QFile transcript(sessions.filePath(name + ".txt"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    // The answer to the audio sent when the session began to finish.
    EXPECT_EQ(transcript.readAll(), QByteArray("Good morning, everyone.\nBom dia a todos."));
}

// The last lambda names each instance after its Ending, so the tests read as sigterm, sigint,
// sighup and quit.
INSTANTIATE_TEST_SUITE_P(Endings, SessionEndedFromOutside,
                         ::testing::Values(Ending{"sigterm", "signal", SIGTERM}, Ending{"sigint", "signal", SIGINT},
                                           Ending{"sighup", "signal", SIGHUP}, Ending{"quit", "quit", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the process has a handler of its own for `signal` (its SigCgt mask).
bool catches(qint64 pid, int signal) {
    // SigCgt in /proc/<pid>/status is a hex mask whose bit signal-1 is set when the process
    // catches that signal: for SIGTERM, 15, that is bit 14. An unreadable file or absent line
    // gives false.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Starts the desktop app in an isolated home and checks that SIGTERM, once the app handles it,
// ends it with a normal exit and code 0.
TEST(DesktopApp, QuitsInOrderOnSigterm) {
#ifndef QUELM_PROGRAM
    GTEST_SKIP() << "the desktop app is not built";
#else
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // The runtime folder is made owner-only, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
    // Every folder the app might use points into the temporary home, the offscreen platform needs
    // no display, and dropping the bus address keeps it off the desktop session bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QUELM_SESSIONS_DIR"), home.filePath(QStringLiteral("Quelm")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(QUELM_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted());
    QElapsedTimer guard;
    guard.start();
    // Polls every 20 ms, for up to 30 s, until the app has installed its SIGTERM handler; sent
    // earlier, the default action would kill it and the exit would not be normal.
    while (!catches(app.processId(), SIGTERM) && app.state() == QProcess::Running && guard.elapsed() < 30000)
        app.waitForFinished(20);
    ASSERT_TRUE(catches(app.processId(), SIGTERM)) << "the app never took SIGTERM over";
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    // Standard error is shown if the app did not exit normally.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAllStandardError().constData();
    EXPECT_EQ(app.exitCode(), 0);
#endif
}

}  // namespace
}  // namespace quelm
