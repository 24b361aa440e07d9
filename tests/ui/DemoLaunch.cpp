// `quelm --demo …` starts the demo program with the same arguments and environment;
// without it, it says so.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

QProcessEnvironment offscreenIn(const QTemporaryDir& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The demo gets the arguments, and the environment: with Qt's logging rules on, the
// diagnostics of a real session show, without the caption text.
TEST(DemoLaunch, TheProgramHandsItsArgumentsAndEnvironmentToTheDemo) {
    QTemporaryDir runtime;
    QProcess quelm;
    QProcessEnvironment env = offscreenIn(runtime);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quelm.*=true"));
    quelm.setProcessEnvironment(env);
    quelm.setProcessChannelMode(QProcess::SeparateChannels);
    quelm.start(QStringLiteral(QUELM_PROGRAM), {QStringLiteral("--demo"), QStringLiteral("--start")});
    ASSERT_TRUE(quelm.waitForStarted(5000));
    // --start reached the demo: it signs in, listens and prints the lines it shows.
    QByteArray out;
    QByteArray log;
    const bool captioned = QTest::qWaitFor(
        [&] {
            out += quelm.readAllStandardOutput();
            log += quelm.readAllStandardError();
            return out.contains("caption: ") || quelm.state() == QProcess::NotRunning;
        },
        60000);
    quelm.terminate();
    quelm.waitForFinished(20000);
    out += quelm.readAllStandardOutput();
    log += quelm.readAllStandardError();
    ASSERT_TRUE(captioned) << out.constData() << log.constData();

    EXPECT_TRUE(log.contains("quelm.account: sign-in: completed")) << log.constData();
    EXPECT_TRUE(log.contains("quelm.http: POST http://127.0.0.1:")) << log.constData();
    EXPECT_TRUE(log.contains("quelm.engine: utterance request 1, attempt 1")) << log.constData();
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("caption: ")) continue;
        const QByteArray caption = line.mid(9).trimmed();
        EXPECT_FALSE(caption.isEmpty() || log.contains(caption)) << caption.constData();
    }
}

TEST(DemoLaunch, WithoutTheDemoBesideItTheProgramSaysSo) {
    QTemporaryDir runtime;
    QTemporaryDir alone;
    const QString copy = alone.filePath(QStringLiteral("quelm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUELM_PROGRAM), copy));
    QProcess quelm;
    quelm.setProcessEnvironment(offscreenIn(runtime));
    quelm.start(copy, {QStringLiteral("--demo")});
    ASSERT_TRUE(quelm.waitForFinished(15000));
    EXPECT_EQ(quelm.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(quelm.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("the demo is not installed"))) << error.toStdString();
    EXPECT_TRUE(error.contains(alone.path())) << error.toStdString();
}

}  // namespace
}  // namespace quelm
