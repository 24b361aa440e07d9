#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quelm {

namespace {

// A message is printable text on one line.
bool acceptable(const QString& line) {
    if (line.isEmpty()) return false;
    for (QChar c : line)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

}  // namespace

QString SingleInstance::socketPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(name + QStringLiteral(".socket"));
}

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server_.close(); }

SingleInstance::Claim SingleInstance::claim() {
    // Ask first: listening with access options puts a new socket in place of an old one
    // even while its owner still answers there.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(1000)) return Claim::otherRunning;
    // Nobody answers: a socket file there is what a crashed instance left.
    QLocalServer::removeServer(path_);
    return server_.listen(path_) ? Claim::primary : Claim::unavailable;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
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
