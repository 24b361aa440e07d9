#pragma once

#include <QString>
#include <QStringList>

namespace quelm {

// What the desktop does with a session's files: open, show in the file manager,
// move to the Trash. Paths are absolute local paths. Failures are the desktop's
// affair except for the Trash, whose result the caller may look at.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;
    // Opens the file with the user's default application for it.
    virtual void openFile(const QString& path) = 0;
    // Shows the files selected in one file-manager window.
    virtual void reveal(const QStringList& paths) = 0;
    // Moves the file to the user's Trash; false when it stays where it is.
    virtual bool moveToTrash(const QString& path) = 0;
};

}  // namespace quelm
