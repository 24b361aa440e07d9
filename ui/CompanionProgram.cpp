#include "ui/CompanionProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace quelm {

namespace CompanionProgram {

QStringList searchFolders() {
    QStringList folders;
    // Before any QCoreApplication exists: the kernel's link to our own executable.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString own = self.symLinkTarget();
    if (!own.isEmpty()) folders << QFileInfo(own).absolutePath();
    const QString installed = QStringLiteral(QUELM_INSTALL_BINDIR);
    if (!folders.contains(installed)) folders << installed;
    return folders;
}

QString locate(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

QString exec(const QString& path, char** argv) {
    const std::string program = QFile::encodeName(path).toStdString();
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace CompanionProgram

}  // namespace quelm
