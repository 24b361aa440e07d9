#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quelm {

// One caption line shown to the user; `id` is fresh for every line.
struct CaptionLine {
    QUuid id;
    QString src;
    QString dst;
    std::optional<int> speaker;
    bool operator==(const CaptionLine&) const = default;
};

}  // namespace quelm
