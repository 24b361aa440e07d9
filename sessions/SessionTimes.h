#pragma once

#include "sessions/TimedLine.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quelm {

// The timing file beside a session's transcript (base name + ".times.json"):
// the session's caption lines, oldest first, exactly the transcript's entries,
// each with when it was shown. The transcript stays as it is; subtitles are made
// from this file. JSON: {"version": 1, "lines": [{"start": 1.25, "end": 4.0,
// "dst": "Good morning", "src": "Bom dia"}, …]}, "end" optional.
class SessionTimes {
public:
    static inline const QString kSuffix = QStringLiteral(".times.json");
    static constexpr int kVersion = 1;

    static QByteArray encode(const std::vector<TimedLine>& lines);
    // Nothing when the text is not such a file (or of a newer version) or a line
    // lacks its start or texts.
    static std::optional<std::vector<TimedLine>> decode(const QByteArray& json);

    // Written atomically (a temporary file moved into place); false on failure.
    static bool write(const QString& path, const std::vector<TimedLine>& lines);
    static std::optional<std::vector<TimedLine>> read(const QString& path);
};

}  // namespace quelm
