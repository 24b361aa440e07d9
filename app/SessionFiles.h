#pragma once

#include "app/CaptionLine.h"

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
// What marks the user's own lines of a "Both" session in the files: their heard text begins with it.
inline QString ownMark() { return QStringLiteral("You: "); }
// The heard text as the files keep it: the user's own lines marked.
QString heardText(const CaptionLine& line);
// For each line the translation, a line feed and the heard text (the user's own
// marked); entries are joined by an empty line, with no line feed after the last.
QString transcriptText(const std::vector<CaptionLine>& lines);
// Whether a write may replace the file already at its path.
enum class Replace {
    ownFile,  // the file was written by this run: replace it
    never,    // the name may be an earlier session's: an existing file stays, EEXIST
};
// Writes the bytes to a new file beside `path`, forces them to disk and moves
// the file into place in one step, so `path` holds either the old or the new
// text, whole. 0 on success, else the errno.
int writeAtomically(const QString& path, const QByteArray& bytes, Replace replace);

}  // namespace SessionFiles

}  // namespace quelm
