#include "ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelm {

namespace {

// A message is printable text on one line.
bool acceptable(const QString& line) {
    if (line.isEmpty()) return false;
    for (QChar c : line)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

bool isSelf(int descriptor) {
    const std::optional<uid_t> peer = SingleInstance::peerUser(descriptor);
    return peer && *peer == ::geteuid();
}

}  // namespace

bool SingleInstance::isPrivateFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> SingleInstance::meetingFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return runtime;
    // No runtime folder of our own (unset, shared, or open to others): a folder we make
    // for ourselves, trusted only while it is still ours alone.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) return std::nullopt;
    const QString own = QDir(cache).filePath(QStringLiteral("quelm-runtime"));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own)) return own;
    return std::nullopt;
}

QString SingleInstance::socketPath(const QString& name) {
    const std::optional<QString> folder = meetingFolder();
    return folder ? QDir(*folder).filePath(name + QStringLiteral(".socket")) : QString();
}

std::optional<uid_t> SingleInstance::peerUser(int descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return std::nullopt;
    return peer.uid;
}

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    server_.close();
    unlock();
}

bool SingleInstance::lock() {
    if (lockFile_ < 0) {
        lockFile_ = ::open(QFile::encodeName(path_ + QStringLiteral(".lock")).constData(),
                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFile_ < 0) return false;
    }
    int result;
    do {
        result = ::flock(lockFile_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Anything but "held by another" means this folder cannot hold a claim at all.
    if (result != 0 && errno != EWOULDBLOCK) unlock();
    return result == 0;
}

void SingleInstance::unlock() {
    // The lock file stays: removing it would let a third launch lock a new file while a
    // second still holds the old one.
    if (lockFile_ >= 0) ::close(lockFile_);
    lockFile_ = -1;
}

SingleInstance::Claim SingleInstance::claim(const QStringList& handOver, std::chrono::milliseconds patience) {
    if (path_.isEmpty()) return Claim::unavailable;
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (lock()) {
            // Ours now: a socket still there was left by an instance that is gone.
            QLocalServer::removeServer(path_);
            if (server_.listen(path_)) return Claim::primary;
            unlock();
            return Claim::unavailable;
        }
        if (lockFile_ < 0) return Claim::unavailable;  // the lock file cannot be had
        // Another instance holds the claim: running, or about to listen.
        if (handOver.isEmpty()) return Claim::otherRunning;
        // A refused connection fails at once; one that is taken waits for the answer as
        // long as patience lasts, so a busy instance does not get the messages twice.
        if (send(path_, handOver, int(std::max<qint64>(deadline.remainingTime(), 100)))) return Claim::handedOver;
        if (deadline.hasExpired()) return Claim::otherRunning;
        QThread::msleep(20);
    }
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Another user may reach the socket when the folder's permissions are loosened
        // after the fact; what they say is not heard.
        if (!isSelf(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QStringList>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            while (socket->canReadLine()) {
                const QByteArray raw = socket->readLine(maxMessageBytes + 2);
                if (!raw.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                const QString line = QString::fromUtf8(raw.chopped(1));
                if (line.isEmpty()) {
                    // The sender is done: confirm, then hand the messages on.
                    socket->write("ok\n");
                    socket->flush();
                    socket->disconnectFromServer();
                    const QStringList messages = *received;
                    received->clear();
                    for (const QString& m : messages) emit messageReceived(m);
                    return;
                }
                if (!acceptable(line) || received->size() >= maxMessages) {
                    socket->abort();
                    return;
                }
                received->append(line);
            }
            if (socket->bytesAvailable() > maxMessageBytes) socket->abort();
        });
    }
}

bool SingleInstance::send(const QString& path, const QStringList& messages, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // A sign-in URL carries a one-time code: only our own instance may have it.
    if (!isSelf(int(socket.socketDescriptor()))) return false;
    QByteArray payload;
    for (const QString& m : messages) {
        if (!acceptable(m)) continue;
        const QByteArray line = m.toUtf8();
        if (line.size() > maxMessageBytes) continue;
        payload += line + '\n';
    }
    payload += '\n';
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        answer += socket.readAll();
    }
    return answer.startsWith("ok\n");
}

}  // namespace quelm
