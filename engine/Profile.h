#pragma once

#include <chrono>

namespace quelm {

// The engine's operating parameters.
struct Profile {
    using Seconds = std::chrono::duration<double>;

    // Window mode: a request every `step` with the newest `window` of audio.
    Seconds step{5.0};
    std::chrono::seconds window{25};
    // Released lines follow each other this far apart (less when a backlog builds).
    Seconds pace{1.3};
    // Optional, off in the app: drafts revised in place (needs a draft listener).
    bool reviseUnfinished = false;
    // Optional, off in the app: windows of fresh speech picked by a speech detector.
    bool freshAudioOnly = false;
    // A pending line this long (in display units) or unchanged this long lands.
    int maxPendingUnits = 24;
    Seconds stall{10.0};
    // A pause of the speaker lands the pending line.
    bool pauseLand = true;
    // Optional, off in the app: long translations cut at clauses.
    bool clauseSplit = false;
    // Utterances cut at pauses instead of windows.
    bool utterance = false;
    bool operator==(const Profile&) const = default;
};

// Microphone: overlapping windows every five seconds.
inline constexpr Profile windowProfile{
    .step = Profile::Seconds{5.0},
    .window = std::chrono::seconds{25},
    .pace = Profile::Seconds{1.3},
    .maxPendingUnits = 24,
    .stall = Profile::Seconds{10.0},
    .pauseLand = true,
    .utterance = false,
};
// System audio: utterances cut at pauses.
inline constexpr Profile utteranceProfile{
    .step = Profile::Seconds{5.0},
    .window = std::chrono::seconds{25},
    .pace = Profile::Seconds{1.3},
    .maxPendingUnits = 24,
    .stall = Profile::Seconds{10.0},
    .pauseLand = true,
    .utterance = true,
};

}  // namespace quelm
