#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quelm {

// One running app per user: the first launch listens on a local socket in the user's
// runtime folder; a later launch hands its messages there and exits. Messages are
// single lines: "activate", or "url " followed by a quelm: URL.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int maxMessageBytes = 8192;
    static constexpr int maxMessages = 16;

    // The socket the instances named `name` meet at (only the user can reach it).
    static QString socketPath(const QString& name);

    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        primary,       // this is the running instance now
        otherRunning,  // another instance answers on the socket
        unavailable,   // the socket cannot be made; run alone
    };
    // Tries to become the running instance. A socket left behind by a crashed instance
    // is replaced.
    Claim claim();
    // Hands `messages` to the running instance; true once it confirmed them. Waits at
    // most `timeoutMs` for each step, without an event loop.
    static bool send(const QString& path, const QStringList& messages, int timeoutMs = 3000);

    static QString activateMessage() { return QStringLiteral("activate"); }
    static QString urlMessage(const QString& url) { return QStringLiteral("url ") + url; }

signals:
    void messageReceived(const QString& message);

private:
    void accept();

    QString path_;
    QLocalServer server_;
};

}  // namespace quelm
