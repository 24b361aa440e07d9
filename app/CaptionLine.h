#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quelm {

// One caption line shown to the user; `id` is fresh for every line. `mine` marks
// what the user said (the microphone's side of a "Both" session).
struct CaptionLine {
    QUuid id;
    QString src;
    QString dst;
    std::optional<int> speaker;
    bool mine = false;
    bool operator==(const CaptionLine&) const = default;
};

}  // namespace quelm
