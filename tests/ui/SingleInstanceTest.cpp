// The running instance and a later launch, in one process: the later launch's side
// runs on a thread of its own, as it runs in a process of its own.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace quelm {
namespace {

template <typename T>
T whileServing(std::future<T>& result) {
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

TEST(SingleInstance, ALaterLaunchHandsItsMessagesToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    SingleInstance running(path);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    const QString url = QStringLiteral("quelm://auth-callback?code=abc");
    auto sent = std::async(std::launch::async, [&] { return SingleInstance::send(path, {SingleInstance::urlMessage(url)}); });
    EXPECT_TRUE(whileServing(sent));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QStringList{QStringLiteral("url ") + url});

    // A second instance can't claim the socket while the first answers on it.
    SingleInstance second(path);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::otherRunning);
}

TEST(SingleInstance, ReplacesASocketLeftBehindByACrash) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_FALSE(SingleInstance::send(path, {SingleInstance::activateMessage()}, 200));
    SingleInstance fresh(path);
    EXPECT_EQ(fresh.claim(), SingleInstance::Claim::primary);
}

TEST(SingleInstance, NothingToHandOverToWhenNoneRuns) {
    QTemporaryDir dir;
    EXPECT_FALSE(SingleInstance::send(dir.filePath(QStringLiteral("none.socket")), {SingleInstance::activateMessage()},
                                      200));
}

TEST(SingleInstance, DropsAPeerThatSendsWhatNoLaunchSends) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    SingleInstance running(path);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    auto peer = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000)) return false;
        // A line far longer than any launch sends, and never ended.
        socket.write(QByteArray(SingleInstance::maxMessageBytes * 4, 'x'));
        socket.waitForBytesWritten(2000);
        // The running instance hangs up instead of waiting for more.
        return socket.waitForDisconnected(2000) || socket.state() == QLocalSocket::UnconnectedState;
    });
    EXPECT_TRUE(whileServing(peer));
    EXPECT_TRUE(received.isEmpty());
}

}  // namespace
}  // namespace quelm
