#include "SessionFiles.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace quelm::SessionFiles {

QString defaultFolder() {
    const QString overridden = qEnvironmentVariable("QUELM_SESSIONS_DIR");
    if (!overridden.isEmpty()) return QDir::cleanPath(overridden);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
    return QStringLiteral("quelm-") + safeCode(source) + u'-' + safeCode(target) + u'-' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
}

QString transcriptText(const std::vector<MacLine>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += QStringLiteral("\n\n");
        text += lines[i].dst + u'\n' + lines[i].src;
    }
    return text;
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace quelm::SessionFiles
