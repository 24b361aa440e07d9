#pragma once

#include "MacLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace quelm {

// Names, folder and transcript text of the files a session leaves behind.
namespace SessionFiles {

// Documents/Quelm, or $QUELM_SESSIONS_DIR when set (for tests and headless use).
QString defaultFolder();
// A language code as it goes into a file name: unchanged unless it holds a path
// separator or NUL, which become "_", so a name never leaves the sessions folder.
QString safeCode(const QString& code);
// "quelm-" + source + "-" + target + "-" + time as yyyy-MM-dd_HH-mm.
QString baseName(const QString& source, const QString& target, const QDateTime& localTime);
// For each line the translation, a line feed and the heard text; entries are
// joined by an empty line, with no line feed after the last.
QString transcriptText(const std::vector<MacLine>& lines);
// Writes the bytes to a temporary file beside `path` and moves it into place.
bool writeAtomically(const QString& path, const QByteArray& bytes);

}  // namespace SessionFiles

}  // namespace quelm
