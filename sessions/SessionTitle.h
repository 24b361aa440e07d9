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

// "Source name → Target name" for a name sessionLanguages() reads; otherwise the
// name's second and third "-"-separated pieces the same way, or the name itself
// when it has fewer than three pieces.
QString sessionTitle(const QString& id, const LanguageNames& languages);

}  // namespace quelm
