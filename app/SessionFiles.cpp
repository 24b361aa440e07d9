/*
 * Helpers for the files a session leaves: their folder, names built from language codes and local
 * time, transcript text and an atomic write. writeAtomically uses POSIX calls directly, so it can
 * create the temporary file exclusively, fsync it, and choose between rename, which replaces, and
 * renameat2 with RENAME_NOREPLACE, which refuses an existing name.
 */
#include "app/SessionFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quelm::SessionFiles {

QString defaultFolder() {
    const QString overridden = qEnvironmentVariable("QUELM_SESSIONS_DIR");
    if (!overridden.isEmpty()) return QDir::cleanPath(overridden);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When Qt knows no documents location, falls back to Documents under the home directory.
    if (documents.isEmpty()) documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir::cleanPath(documents + QStringLiteral("/Quelm"));
}

QString safeCode(const QString& code) {
    QString safe = code;
    for (QChar& c : safe)
        if (c == u'/' || c == u'\\' || c == QChar(u'\0')) c = u'_';
    return safe;
}

QString baseName(const QString& source, const QString& target, const QDateTime& localTime) {
    // Codes pass through safeCode first, so a code such as pt/BR becomes pt_BR, giving
    // quelm-pt_BR-de- followed by the time.
    return QStringLiteral("quelm-") + safeCode(source) + u'-' + safeCode(target) + u'-' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
}

QString heardText(const CaptionLine& line) { return line.mine ? ownMark() + line.src : line.src; }

QString transcriptText(const std::vector<CaptionLine>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += QStringLiteral("\n\n");
        text += lines[i].dst + u'\n' + heardText(lines[i]);
    }
    return text;
}

int writeAtomically(const QString& path, const QByteArray& bytes, Replace replace) {
    const QByteArray target = QFile::encodeName(path);
    // A name the sessions browser never lists (no .txt or .caf ending), so an
    // interrupted write leaves nothing that looks like a session.
    QByteArray temporary;
    int fd = -1;
    // Each try appends a random base-36 suffix; O_EXCL makes a clash fail with EEXIST and try
    // again, up to 100 times, while any other error is returned at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = 0;
    qsizetype done = 0;
    while (done < bytes.size() && !error) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write returning zero would loop forever, so it is reported as ENOSPC.
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        else done += n;
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error) {
        if (replace == Replace::ownFile) {
            if (::rename(temporary.constData(), target.constData()) != 0) error = errno;
        } else if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
            // An existing name shows as EEXIST; on EINVAL or ENOSYS link() is tried instead, which
            // also fails with EEXIST, and the temporary name is unlinked below either way.
            error = errno;
            // A file system without the flag: a hard link refuses an existing name too.
            if (error == EINVAL || error == ENOSYS) error = ::link(temporary.constData(), target.constData()) == 0 ? 0 : errno;
        }
    }
    ::unlink(temporary.constData());  // gone already after a rename
    return error;
}

}  // namespace quelm::SessionFiles
