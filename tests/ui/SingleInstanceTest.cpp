// The running instance and a later launch, in one process: the later launch's side
// runs on a thread of its own, as it runs in a process of its own.
#include "ui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelm {
namespace {

template <typename T>
T whileServing(std::future<T>& result) {
    // Polls every millisecond and pumps this thread's Qt events in between, because the running
    // instance lives on this thread and the other side can only get an answer while these events
    // are handled; waiting on the future alone would leave that side without one.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    // get() hands back the other thread's result, or rethrows whatever it threw, so a failure
    // there shows up in the test.
    return result.get();
}

TEST(SingleInstance, ALaterLaunchHandsItsMessagesToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    SingleInstance running(path);
    // A fresh path with nothing listening, claimed with no messages, makes this object the running
    // instance.
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    const QString url = QStringLiteral("quelm://auth-callback?code=abc");
    // The later launch runs on its own thread; capturing by reference holds because whileServing
    // waits for it before anything goes out of scope.
    auto sent = std::async(std::launch::async, [&] { return SingleInstance::send(path, {SingleInstance::urlMessage(url)}); });
    EXPECT_TRUE(whileServing(sent));
    // One more pass delivers a messageReceived signal that may still be queued after the sender
    // has its answer.
    QCoreApplication::processEvents();
    // A URL message arrives as "url " followed by the URL itself.
    EXPECT_EQ(received, QStringList{QStringLiteral("url ") + url});

    // A second instance can't claim the socket while the first holds the claim; with
    // messages, it hands them over instead.
    SingleInstance second(path);
    // Without messages, a claim while another holds the socket only reports that one is running.
    EXPECT_EQ(second.claim(), SingleInstance::Claim::otherRunning);
    received.clear();
    // With messages the claim talks to the running instance, so it runs off this thread like a
    // real launch.
    auto claimed = std::async(std::launch::async, [&] { return second.claim({SingleInstance::activateMessage()}); });
    EXPECT_EQ(whileServing(claimed), SingleInstance::Claim::handedOver);
    QCoreApplication::processEvents();
    // An activate message arrives as the bare word "activate".
    EXPECT_EQ(received, QStringList{QStringLiteral("activate")});
}

TEST(SingleInstance, TheClaimEndsWithItsHolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    {
        SingleInstance first(path);
        // The claim is held only inside this block, and the destructor gives it up.
        ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
    }
    SingleInstance next(path);
    // The same path is claimable again after the holder is gone.
    EXPECT_EQ(next.claim(), SingleInstance::Claim::primary);
}

TEST(SingleInstance, ReplacesASocketLeftBehindByACrash) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    // A plain empty file at the socket path stands for what a crashed instance leaves there.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // Sending to that file fails within the short wait instead of hanging.
    EXPECT_FALSE(SingleInstance::send(path, {SingleInstance::activateMessage()}, 200));
    SingleInstance fresh(path);
    // Claiming replaces the file and becomes the running instance.
    EXPECT_EQ(fresh.claim(), SingleInstance::Claim::primary);
}

TEST(SingleInstance, NothingToHandOverToWhenNoneRuns) {
    QTemporaryDir dir;
    // No file at all at the path: there is nobody to hand over to.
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

    // A raw QLocalSocket on another thread, not a launch, so it can send bytes no launch would.
    auto peer = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        // A failed connect returns false, so the expectation below fails rather than passing by
        // default.
        if (!socket.waitForConnected(2000)) return false;
        // A line far longer than any launch sends, and never ended.
        socket.write(QByteArray(SingleInstance::maxMessageBytes * 4, 'x'));
        socket.waitForBytesWritten(2000);
        // The running instance hangs up instead of waiting for more.
        return socket.waitForDisconnected(2000) || socket.state() == QLocalSocket::UnconnectedState;
    });
    EXPECT_TRUE(whileServing(peer));
    // The junk never turns into a messageReceived signal.
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstance, OnlyAFolderOfTheUsersOwnIsPrivate) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        mode_t mode;
        bool isPrivate;
    } cases[] = {{"own", 0700, true},       {"readable", 0750, false}, {"enterable", 0711, false},
                 {"open", 0777, false},     {"ownerOnlyRead", 0500, true}};
    for (const auto& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkdir(path));
        // Set explicitly because mkdir's mode is reduced by the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        EXPECT_EQ(SingleInstance::isPrivateFolder(path), c.isPrivate);
    }
    // A link to a private folder could be turned elsewhere; a file is no folder.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("own")), link));
    // The link points at the 0700 folder "own" and is still refused, because the path itself is a
    // link.
    EXPECT_FALSE(SingleInstance::isPrivateFolder(link));
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ::chmod(QFile::encodeName(file.fileName()).constData(), 0600);
    // A regular file with owner-only mode 0600 is refused.
    EXPECT_FALSE(SingleInstance::isPrivateFolder(file.fileName()));
    EXPECT_FALSE(SingleInstance::isPrivateFolder(dir.filePath(QStringLiteral("missing"))));
    // A missing path and an empty one are both not private.
    EXPECT_FALSE(SingleInstance::isPrivateFolder(QString()));
}

// The runtime folder is where instances meet only while it is the user's alone.
TEST(SingleInstance, MeetsInTheRuntimeFolderOnlyWhenItIsPrivate) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Both the value and whether it was set are kept, so the end of the test can restore the
    // variable exactly.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    // A QTemporaryDir is created for its owner alone, so it counts as a private runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The socket path is the meeting folder plus the name with ".socket" appended.
    EXPECT_EQ(SingleInstance::socketPath(QStringLiteral("quelm")), runtime.filePath(QStringLiteral("quelm.socket")));

    const QString own =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("quelm-runtime"));
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    EXPECT_EQ(SingleInstance::socketPath(QStringLiteral("quelm")), QDir(own).filePath(QStringLiteral("quelm.socket")));
    // The fallback folder in use is itself private.
    EXPECT_TRUE(SingleInstance::isPrivateFolder(own));
    qunsetenv("XDG_RUNTIME_DIR");
    // With no runtime variable at all, the fallback folder is still the meeting place.
    EXPECT_EQ(SingleInstance::meetingFolder(), std::optional<QString>(own));
    // With no private place at all there is nothing to claim, and the app runs alone.
    SingleInstance alone{QString()};
    // With messages but no path, the claim neither hands over nor becomes primary: the app runs
    // alone.
    EXPECT_EQ(alone.claim({SingleInstance::activateMessage()}), SingleInstance::Claim::unavailable);

    // If the variable was not set at the start, the qunsetenv above already left it as it was.
    if (wasSet) qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstance, PeerUserIsTheProcessAtTheOtherEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends of a socketpair belong to this process, so each reports this effective user.
    EXPECT_EQ(SingleInstance::peerUser(pair[0]), std::optional<uid_t>(::geteuid()));
    EXPECT_EQ(SingleInstance::peerUser(pair[1]), std::optional<uid_t>(::geteuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A pipe has no peer credentials, so the answer is nullopt; an invalid descriptor gives the
    // same.
    EXPECT_EQ(SingleInstance::peerUser(pipeEnds[0]), std::nullopt);  // no socket
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(SingleInstance::peerUser(-1), std::nullopt);
}

// Another user who can reach the socket (its folder opened by mistake) is not heard.
TEST(SingleInstance, RefusesAConnectionFromAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quelm.socket"));
    SingleInstance running(path);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });
    // The folder and the socket are opened to everyone so that the unprivileged child can reach
    // the socket at all.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);

    // The child becomes "nobody" and speaks the launches' protocol with bare system calls.
    // Exit 0: hung up on without a confirmation; 1: confirmed; 2: could not connect.
    const QByteArray address = QFile::encodeName(path);
    // The child uses only bare system calls and leaves through _exit, so none of the parent's test
    // or Qt teardown runs twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid comes before setuid because setgid would fail once root is given up; exit 3 marks
        // a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        // The address is zero-initialised and the copy leaves room for the terminating NUL.
        std::memcpy(to.sun_path, address.constData(), std::min<std::size_t>(address.size(), sizeof to.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(2);
        const char message[] = "activate\n\n";
        // sizeof - 1 leaves out the NUL; a failed write already counts as being hung up on.
        if (::write(fd, message, sizeof message - 1) < 0) ::_exit(0);
        pollfd wait{fd, POLLIN, 0};
        char answer[8] = {};
        // No answer and no hang-up within five seconds exits 4, which fails the expectation of 0
        // below.
        if (::poll(&wait, 1, 5000) <= 0) ::_exit(4);
        ::_exit(::read(fd, answer, sizeof answer) > 0 && answer[0] == 'o' ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused peer's activate never reaches messageReceived.
    EXPECT_TRUE(received.isEmpty());

    // The same from the user's own process is heard.
    auto sent = std::async(std::launch::async, [&] { return SingleInstance::send(path, {SingleInstance::activateMessage()}); });
    EXPECT_TRUE(whileServing(sent));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QStringList{QStringLiteral("activate")});
}

// A launch hands a sign-in code only to an instance of its own user.
TEST(SingleInstance, TellsNothingToAnInstanceOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    QTemporaryDir dir;
    // The folder is opened so that "nobody" can create its socket in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray address = QFile::encodeName(dir.filePath(QStringLiteral("quelm.socket")));
    // The child writes to this pipe once it listens, so the send below never races the bind.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // "nobody" listens, and counts what it is told.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path, address.constData(), std::min<std::size_t>(address.size(), sizeof at.sun_path - 1));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
        ::chmod(address.constData(), 0777);
        // A failed ready write exits 2, like a failed bind.
        if (::write(ready[1], "r", 1) != 1) ::_exit(2);
        const int peer = ::accept(fd, nullptr, nullptr);
        pollfd wait{peer, POLLIN, 0};
        char got[64];
        // Any bytes within two seconds count as being told something.
        const bool told = ::poll(&wait, 1, 2000) > 0 && ::read(peer, got, sizeof got) > 0;
        if (told) {
            // Answers like a running instance would, so a launch that did send would get its
            // confirmation.
            const char ok[] = "ok\n";
            [[maybe_unused]] auto written = ::write(peer, ok, sizeof ok - 1);
        }
        ::_exit(told ? 1 : 0);
    }
    char r = 0;
    // Blocks until the child's socket is listening.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    // The sign-in code must not reach an instance of another user, and the send reports failure.
    EXPECT_FALSE(SingleInstance::send(QFile::decodeName(address), {SingleInstance::urlMessage(QStringLiteral("quelm://auth-callback?code=secret"))}, 1000));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 0 means the child read nothing from the launch.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quelm
