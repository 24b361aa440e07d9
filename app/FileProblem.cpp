/*
 * Sorts an errno into the status line's file problems: space or quota errors, permission or
 * read-only errors naming the folder, and anything else with the system's own text.
 */
#include "app/FileProblem.h"

#include <cerrno>
#include <cstring>

namespace quelm {

FileProblem FileProblem::fromErrno(int error, const QString& folder) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return {.kind = Kind::diskFull, .path = {}, .detail = {}};
    case EACCES:
    case EPERM:
    case EROFS:
        return {.kind = Kind::notWritable, .path = folder, .detail = {}};
    default: {
        QString detail = QString::fromLocal8Bit(std::strerror(error));
        // Lower-cased so the system's text reads inside a sentence of the status line.
        if (!detail.isEmpty()) detail[0] = detail[0].toLower();
        return {.kind = Kind::other, .path = {}, .detail = detail};
    }
    }
}

}  // namespace quelm
