#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelm {

class PcmBuffer;

// Which stretch of the rolling buffer the next window request carries when a
// profile sends only fresh speech. A plain value guarded by the engine's lock.
// Positions are 16 kHz sample counts since the start of the run.
struct RollingAudioRequests {
    struct Window {
        std::string audio;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t activity = 0;
        int segment = 0;
        bool quiet = false;
        bool confirmation = false;
        std::optional<int> confirmationOf;
    };
    struct Last {
        Window window;
        int id = 0;
        bool pending = true;
        bool success = false;
    };

    std::int64_t samples = 0;
    std::int64_t activity = 0;
    int segment = 0;
    std::int64_t segmentStart = 0;
    std::int64_t analyzedThrough = 0;
    bool analysisFailed = false;
    std::int64_t successfulActivity = 0;
    std::optional<Last> last;
    static constexpr std::int64_t rate = 16000;

    // One detector result (main thread, under the engine lock).
    void record(std::int64_t start, std::int64_t end, bool speech);
    // The window the next step sends, if any (under the engine lock).
    std::optional<Window> nextWindow(const PcmBuffer& pcm, bool force) const;
};

}  // namespace quelm
