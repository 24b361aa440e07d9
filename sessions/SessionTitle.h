#pragma once

#include "sessions/LanguageNames.h"

#include <QString>

#include <optional>
#include <utility>

namespace quelm {

// The (source, target) codes of a base name this program writes: "quelm-" +
// source + "-" + target + "-" + yyyy-MM-dd_HH-mm. Codes may hold "-" themselves
// ("pt-BR", "zh-Hant"), so the middle is split where both sides are known codes
// ("auto" counts as known). Text after the time (a copy's " (copy)") is allowed.
// Nothing for a name of another shape, or whose middle splits more than one way
// equally well.
std::optional<std::pair<QString, QString>> sessionLanguages(const QString& id, const LanguageNames& languages);

// What follows the start time in the name of a "Both" session (this computer's
// audio and the microphone at once).
inline QString bothSessionMark() { return QStringLiteral("-both"); }
// Whether the name is a "Both" session's.
bool isBothSession(const QString& id);

// "Source name → Target name" for a name sessionLanguages() reads, followed by
// " · Both" for a "Both" session; otherwise the
// name's second and third "-"-separated pieces the same way, or the name itself
// when it has fewer than three pieces.
QString sessionTitle(const QString& id, const LanguageNames& languages);

}  // namespace quelm
