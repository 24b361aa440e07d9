#pragma once

#include "sessions/DesktopActions.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quelm {

// Desktop actions that note what was asked. The Trash really removes the file
// (into a folder of the test's choosing when given), so listings see the change;
// paths in `refuse` stay where they are, as a file the desktop cannot trash.
class RecordingDesktopActions final : public DesktopActions {
public:
    struct Call {
        QString action;  // "open", "reveal", "trash"
        QStringList paths;
        bool operator==(const Call&) const = default;
    };

    void openFile(const QString& path) override { calls.push_back({QStringLiteral("open"), {path}}); }
    void reveal(const QStringList& paths) override { calls.push_back({QStringLiteral("reveal"), paths}); }
    bool moveToTrash(const QString& path) override {
        calls.push_back({QStringLiteral("trash"), {path}});
        if (refuse.contains(path)) return false;
        return QFile::remove(path);
    }

    std::vector<Call> calls;
    QSet<QString> refuse;
};

}  // namespace quelm
