#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for Qt strings and URLs.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace quelm {

// A temporary sessions folder with helpers to lay files into it.
class SessionFolder {
public:
    SessionFolder() { EXPECT_TRUE(root.isValid()); }

    // The sessions folder itself (not created until something is written into it).
    QString path() const { return root.filePath(QStringLiteral("Documents/Quelm")); }
    QString file(const QString& name) const { return QDir(path()).filePath(name); }

    // Writes a file, with its modification time set when given.
    QString write(const QString& name, const QByteArray& bytes = "x", const QDateTime& modified = {}) const {
        QDir().mkpath(path());
        const QString p = file(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(bytes);
        f.close();
        if (modified.isValid()) touch(name, modified);
        return p;
    }
    void touch(const QString& name, const QDateTime& modified) const {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QTemporaryDir root;
};

inline QDateTime at(const QString& isoLocal) { return QDateTime::fromString(isoLocal, Qt::ISODate); }

}  // namespace quelm
