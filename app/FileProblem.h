#pragma once

#include <QString>

namespace quelm {

// Why a session's files could not be written, as the status line tells it.
struct FileProblem {
    enum class Kind {
        folderNotCreatable,  // `path`: the sessions folder
        notWritable,         // `path`: the sessions folder (read-only, no permission)
        diskFull,
        other,               // `detail`: the system's description
    };
    Kind kind = Kind::other;
    QString path;
    QString detail;

    // The problem behind an errno from creating or writing a file in `folder`.
    static FileProblem fromErrno(int error, const QString& folder);

    friend bool operator==(const FileProblem&, const FileProblem&) = default;
};

}  // namespace quelm
