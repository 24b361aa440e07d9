#pragma once

namespace quelm {

// The engine's operating parameters.
struct Profile {
    double stepSec = 5.0;
    int windowSec = 25;
    double paceSec = 1.3;
    bool reviseUnfinished = false;
    bool freshAudioOnly = false;
    int maxPendingUnits = 24;
    double stallSec = 10.0;
    bool pauseLand = true;
    bool clauseSplit = false;
    bool utterance = false;
    bool operator==(const Profile&) const = default;
};

// Microphone: overlapping windows every five seconds.
inline constexpr Profile windowProfile{5.0, 25, 1.3, false, false, 24, 10.0, true, false, false};
// System audio: utterances cut at pauses.
inline constexpr Profile utteranceProfile{5.0, 25, 1.3, false, false, 24, 10.0, true, false, true};

}  // namespace quelm
