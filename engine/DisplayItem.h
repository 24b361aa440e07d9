#pragma once

#include "engine/Uuid.h"

#include <optional>
#include <string>

namespace quelm {

// A line waiting for display.
struct DisplayItem {
    std::string src;
    std::string dst;
    std::optional<int> spk = std::nullopt;
    // Present only for lines that may be revised after they are shown.
    std::optional<Uuid> id = std::nullopt;
    bool settled = true;
    // Scheduler time the speech of this line ended (its utterance or window), when known.
    std::optional<double> spokenEnd = std::nullopt;
    bool operator==(const DisplayItem&) const = default;
};

// A retired draft still open to revision.
struct EarlyRow {
    DisplayItem item;
    double changed = 0;  // scheduler time of the last change
    int response = 0;    // answer sequence that produced it
};

}  // namespace quelm
