/*
 * Builds a one-line description of the running Linux system. current() gathers the os-release text
 * and uname's kernel release, and describe() joins them. The helpers find one KEY=value line and
 * strip its shell-style quoting.
 */
#include "sessions/SystemDescription.h"

#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace quelm {

namespace {

// os-release values follow shell quoting: "…" or '…', with \" \\ \$ \` escaped.
QString unquoted(QString value) {
    value = value.trimmed();
    // Only a value wrapped in the same quote mark at both ends is unquoted; "abc' stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        // Single-quoted values take no escapes.
        if (quote == u'\'') return value;
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the next character kept, so \"x\" becomes "x"; a lone
            // trailing backslash stays.
            if (value[i] == u'\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return value;
}

QString valueOf(const QString& osRelease, const QString& key) {
    const QString prefix = key + u'=';
    for (const QString& line : osRelease.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // The first matching line wins, and the '=' in the prefix keeps NAME from matching a
        // NAME_ID line.
        if (trimmed.startsWith(prefix)) return unquoted(trimmed.mid(prefix.size()));
    }
    return {};
}

}  // namespace

QString SystemDescription::prettyName(const QString& osRelease) {
    const QString pretty = valueOf(osRelease, QStringLiteral("PRETTY_NAME"));
    return pretty.isEmpty() ? valueOf(osRelease, QStringLiteral("NAME")) : pretty;
}

QString SystemDescription::describe(const QString& osRelease, const QString& kernelRelease) {
    const QString name = prettyName(osRelease);
    const QString kernel = kernelRelease.isEmpty() ? QString() : QStringLiteral("Linux ") + kernelRelease;
    // With both parts empty the result is just "Linux".
    if (name.isEmpty()) return kernel.isEmpty() ? QStringLiteral("Linux") : kernel;
    return kernel.isEmpty() ? name : name + QStringLiteral(", ") + kernel;
}

QString SystemDescription::current() {
    QString osRelease;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            // At most 64 KiB is read.
            osRelease = QString::fromUtf8(file.read(64 * 1024));
            break;
        }
    }
    struct utsname names {};
    // If uname fails, the kernel is empty and only the distribution name is used.
    const QString kernel = ::uname(&names) == 0 ? QString::fromUtf8(names.release) : QString();
    return describe(osRelease, kernel);
}

}  // namespace quelm
