#pragma once

#include <QString>

#include <optional>

namespace quelm {

// One caption line with the time it was shown, in seconds since the session's
// recording began; `end` when known (when it left the screen), else derived.
struct TimedLine {
    QString src;
    QString dst;
    double start = 0;
    std::optional<double> end;

    bool operator==(const TimedLine&) const = default;
};

}  // namespace quelm
