// `quelm --demo …` starts the demo program with the same arguments; without it, it says so.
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

TEST(DemoLaunch, TheProgramHandsItsArgumentsToTheDemo) {
    QTemporaryDir runtime;
    QProcess quelm;
    quelm.setProcessEnvironment(offscreenIn(runtime));
    quelm.setProcessChannelMode(QProcess::SeparateChannels);
    quelm.start(QStringLiteral(QUELM_PROGRAM), {QStringLiteral("--demo"), QStringLiteral("--start")});
    ASSERT_TRUE(quelm.waitForStarted(5000));
    // --start reached the demo: it signs in, listens and prints the lines it shows.
    QByteArray out;
    const bool captioned = QTest::qWaitFor(
        [&] {
            out += quelm.readAllStandardOutput();
            return out.contains("caption: ") || quelm.state() == QProcess::NotRunning;
        },
        60000);
    quelm.terminate();
    quelm.waitForFinished(20000);
    EXPECT_TRUE(captioned);
    EXPECT_TRUE(out.contains("caption: ")) << out.constData() << quelm.readAllStandardError().constData();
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
