#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace quelm {

// One running app per user: the first launch holds a lock in a folder only the user
// can enter and listens on a local socket beside it; a later launch hands its messages
// there and exits. Messages are single lines: "activate", or "url " followed by a
// quelm: URL. Only the user's own processes are heard, and only the user's own
// instance is told anything.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int maxMessageBytes = 8192;
    static constexpr int maxMessages = 16;
    // How long a later launch waits for an instance that holds the lock but does not
    // answer yet (it may be starting up).
    static constexpr std::chrono::milliseconds defaultPatience{5000};

    // The folder the instances meet in: the runtime folder when it is the user's alone,
    // else a private folder of our own in the user's cache folder; nothing when neither
    // can be had. Never a shared folder such as /tmp.
    static std::optional<QString> meetingFolder();
    // A directory (not a link) owned by this user that no one else may enter (no group
    // or other permissions).
    static bool isPrivateFolder(const QString& path);
    // The socket the instances named `name` meet at; empty when there is no private folder.
    static QString socketPath(const QString& name);
    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUser(int descriptor);

    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        primary,       // this is the running instance now
        handedOver,    // another instance runs and took the messages
        otherRunning,  // another instance holds the claim but did not take the messages
        unavailable,   // no private place to meet; run alone
    };
    // Becomes the running instance, or hands `handOver` to the one that is. The claim is
    // a lock on a file beside the socket, held for the life of this object and let go by
    // the system when the process ends, crash or not; a socket found while holding it
    // was left by an instance that is gone, and is replaced. Without messages to hand
    // over, a held lock answers otherRunning at once; with them, an instance that does
    // not answer yet is tried again for up to `patience`.
    Claim claim(const QStringList& handOver = {}, std::chrono::milliseconds patience = defaultPatience);
    // Hands `messages` to the running instance; true once it confirmed them. Waits at
    // most `timeoutMs` for each step, without an event loop. An instance of another
    // user is told nothing.
    static bool send(const QString& path, const QStringList& messages, int timeoutMs = 3000);

    static QString activateMessage() { return QStringLiteral("activate"); }
    static QString urlMessage(const QString& url) { return QStringLiteral("url ") + url; }

signals:
    void messageReceived(const QString& message);

private:
    bool lock();
    void unlock();
    void accept();

    QString path_;
    int lockFile_ = -1;
    QLocalServer server_;
};

}  // namespace quelm
