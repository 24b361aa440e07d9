// Real launches racing for the single-instance claim, the way a double click on the
// launcher or a browser's callback starts several at once.
#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelm {
namespace {

const QString program = QStringLiteral(QUELM_LAUNCH_PROGRAM);

// One launch of the claiming program, with its own runtime and cache folders.
class Launch {
public:
    Launch(const QString& runtime, const QString& cache, const QString& message = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardOutput);
        process_.start(program, message.isEmpty() ? QStringList{} : QStringList{message});
    }
    ~Launch() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // The next line the launch prints, or empty when none comes in time.
    QString line(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                if (!process_.canReadLine()) return {};
                break;
            }
            process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    // Claims now, or once `barrier` is unlocked.
    void go(const QString& barrier = {}) { process_.write(QFile::encodeName(barrier) + '\n'); }
    // Closes its standard input, which ends a running instance; its exit code.
    int finish() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void crash() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// Several launches that have started, then claim at the same moment: each waits for a
// file that this process holds locked, and the system wakes them all when it lets go.
std::vector<QString> raceOf(std::vector<std::unique_ptr<Launch>>& launches, const QString& barrier) {
    const int held = ::open(QFile::encodeName(barrier).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(held, LOCK_EX), 0);
    for (auto& l : launches) EXPECT_EQ(l->line(), QStringLiteral("ready"));
    for (auto& l : launches) l->go(barrier);
    for (auto& l : launches) EXPECT_EQ(l->line(), QStringLiteral("waiting"));
    QThread::msleep(5);  // from "waiting" to waiting on the lock
    ::close(held);
    std::vector<QString> outcomes;
    for (auto& l : launches) outcomes.push_back(l->line().section(u' ', 0, 0));
    return outcomes;
}

TEST(SingleInstanceLaunches, TwoAtTheSameMomentLeaveExactlyOneRunning) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir runtime;
        QTemporaryDir cache;
        std::vector<std::unique_ptr<Launch>> launches;
        launches.push_back(std::make_unique<Launch>(runtime.path(), cache.path()));
        launches.push_back(std::make_unique<Launch>(runtime.path(), cache.path()));
        const std::vector<QString> outcomes = raceOf(launches, cache.filePath(QStringLiteral("barrier")));
        ASSERT_EQ(std::count(outcomes.begin(), outcomes.end(), QStringLiteral("primary")), 1)
            << outcomes[0].toStdString() << " / " << outcomes[1].toStdString();
        ASSERT_EQ(std::count(outcomes.begin(), outcomes.end(), QStringLiteral("handed")), 1);
        Launch& running = *launches[outcomes[0] == QStringLiteral("primary") ? 0 : 1];
        Launch& later = *launches[outcomes[0] == QStringLiteral("primary") ? 1 : 0];
        EXPECT_EQ(later.finish(), 0);
        // The one that lost the race handed its message to the one that won.
        EXPECT_EQ(running.line(), QStringLiteral("message: activate"));
        EXPECT_EQ(running.finish(), 0);
    }
}

TEST(SingleInstanceLaunches, ALaunchAfterACrashTakesOverTheSocketLeftBehind) {
    QTemporaryDir runtime;
    QTemporaryDir cache;
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("quelm.socket"));
    {
        Launch crashed(runtime.path(), cache.path());
        ASSERT_EQ(crashed.line(), QStringLiteral("ready"));
        crashed.go();
        ASSERT_EQ(crashed.line(), QStringLiteral("primary ") + socket);
        crashed.crash();
    }
    ASSERT_TRUE(QFileInfo::exists(socket));  // what the crash left behind

    Launch next(runtime.path(), cache.path());
    ASSERT_EQ(next.line(), QStringLiteral("ready"));
    next.go();
    EXPECT_EQ(next.line(), QStringLiteral("primary ") + socket);
    // And it answers there: the launch after it hands over.
    Launch third(runtime.path(), cache.path(), QStringLiteral("url quelm://auth-callback?code=1"));
    ASSERT_EQ(third.line(), QStringLiteral("ready"));
    third.go();
    EXPECT_EQ(third.line(), QStringLiteral("handed"));
    EXPECT_EQ(next.line(), QStringLiteral("message: url quelm://auth-callback?code=1"));
    EXPECT_EQ(next.finish(), 0);
}

// A runtime folder others may enter is not where a sign-in code is handed over: the
// launch meets in a private folder of its own in the cache folder instead.
TEST(SingleInstanceLaunches, ARuntimeFolderOpenToOthersIsNotUsed) {
    for (const mode_t mode : {mode_t(0777), mode_t(0755), mode_t(0710)}) {
        SCOPED_TRACE(mode);
        QTemporaryDir runtime;
        QTemporaryDir cache;
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), mode), 0);
        // Someone listens where the launch would look.
        SingleInstance planted(QDir(runtime.path()).filePath(QStringLiteral("quelm.socket")));
        ASSERT_EQ(planted.claim(), SingleInstance::Claim::primary);
        QStringList heard;
        QObject::connect(&planted, &SingleInstance::messageReceived, [&](const QString& m) { heard << m; });

        Launch launch(runtime.path(), cache.path(), QStringLiteral("url quelm://auth-callback?code=secret"));
        ASSERT_EQ(launch.line(), QStringLiteral("ready"));
        launch.go();
        const QString own = QDir(cache.path()).filePath(QStringLiteral("quelm-runtime"));
        EXPECT_EQ(launch.line(), QStringLiteral("primary ") + QDir(own).filePath(QStringLiteral("quelm.socket")));
        EXPECT_TRUE(SingleInstance::isPrivateFolder(own));
        QTest::qWait(50);
        EXPECT_TRUE(heard.isEmpty());
        EXPECT_EQ(launch.finish(), 0);
    }
}

TEST(SingleInstanceLaunches, WithoutARuntimeFolderOnlyAPrivateFolderOfItsOwnIsUsed) {
    QTemporaryDir cache;
    const QString own = QDir(cache.path()).filePath(QStringLiteral("quelm-runtime"));
    {
        Launch launch(QString(), cache.path());
        ASSERT_EQ(launch.line(), QStringLiteral("ready"));
        launch.go();
        EXPECT_EQ(launch.line(), QStringLiteral("primary ") + QDir(own).filePath(QStringLiteral("quelm.socket")));
        EXPECT_EQ(QFileInfo(own).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::Permissions());
        EXPECT_EQ(launch.finish(), 0);
    }
    // Its folder opened to others since: no socket there is trusted, and the launch runs alone.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    SingleInstance planted(QDir(own).filePath(QStringLiteral("quelm.socket")));
    ASSERT_EQ(planted.claim(), SingleInstance::Claim::primary);
    QStringList heard;
    QObject::connect(&planted, &SingleInstance::messageReceived, [&](const QString& m) { heard << m; });
    Launch launch(QString(), cache.path());
    ASSERT_EQ(launch.line(), QStringLiteral("ready"));
    launch.go();
    EXPECT_EQ(launch.line(), QStringLiteral("alone"));
    QTest::qWait(50);
    EXPECT_TRUE(heard.isEmpty());
}

}  // namespace
}  // namespace quelm
