#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace quelm {

// One saved session: the base name its files share, the transcript and the
// recording when present, and the later of their modification dates (invalid
// when neither could be read, which sorts as the earliest date). Sessions are
// the same session when their ids are equal.
struct SavedSession {
    QString id;
    std::optional<QUrl> txt;
    std::optional<QUrl> caf;
    QDateTime date;

    bool operator==(const SavedSession& other) const { return id == other.id; }
};

inline size_t qHash(const SavedSession& session, size_t seed = 0) { return qHash(session.id, seed); }

}  // namespace quelm
