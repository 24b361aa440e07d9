#include "sessions/FreedesktopActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quelm {

namespace {

void openFolderOf(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

void FreedesktopActions::openFile(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void FreedesktopActions::reveal(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList uris;
    for (const QString& path : paths) uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(paths.first());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("ShowItems"));
    call << uris << QString();
    // The service is usually started on demand, which can take a moment: wait for
    // it without blocking the interface, and fall back only when it cannot answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    const QString first = paths.first();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [first](QDBusPendingCallWatcher* w) {
        if (QDBusPendingReply<>(*w).isError()) openFolderOf(first);
        w->deleteLater();
    });
}

bool FreedesktopActions::moveToTrash(const QString& path) { return QFile::moveToTrash(path); }

}  // namespace quelm
