#pragma once

#include "sessions/DesktopActions.h"

namespace quelm {

// The desktop actions on a freedesktop.org desktop: files open through
// QDesktopServices (xdg-open's rules); reveal asks the org.freedesktop.FileManager1
// service on the session bus to select the files, and opens their folder instead
// when no file manager answers; the Trash is the freedesktop Trash (QFile::moveToTrash).
class FreedesktopActions final : public DesktopActions {
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";

    void openFile(const QString& path) override;
    // Returns at once: the file manager's answer (or its absence) arrives later.
    void reveal(const QStringList& paths) override;
    bool moveToTrash(const QString& path) override;
};

}  // namespace quelm
