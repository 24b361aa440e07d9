/*
 * Picks the audio of the next fresh-speech request. record() folds detector results into the
 * speech frontier and opens a new segment after a long pause. nextWindow() uses that state and the
 * live buffer to send a new window, resend a failed one, or confirm a finished one.
 */
#include "engine/RollingAudioRequests.h"

#include "engine/PcmBuffer.h"

#include <algorithm>

namespace quelm {

void RollingAudioRequests::record(std::int64_t start, std::int64_t end, bool speech) {
    const std::int64_t e = std::min(samples, end);
    analyzedThrough = std::max(analyzedThrough, e);
    if (!speech || activity >= e) return;
    // A long pause after speech that was already translated starts a new
    // segment; its audio begins half a second before the new speech.
    if (activity > 0 && start - activity >= 5 * rate && successfulActivity >= activity) {
        // At 16 kHz the pause test needs a gap of 80000 samples, and the new segment starts 8000
        // samples before the speech, never before 0.
        segmentStart = std::max<std::int64_t>(0, start - rate / 2);
        segment += 1;
    }
    activity = e;
}

std::optional<RollingAudioRequests::Window> RollingAudioRequests::nextWindow(const PcmBuffer& pcm, bool force) const {
    std::int64_t limit;
    if (analysisFailed) {
        limit = samples;
    } else if (samples - analyzedThrough <= 2 * rate) {
        limit = activity;
    } else {
        // The detector has fallen behind: everything received counts.
        limit = samples;
    }
    if (limit <= 0) return std::nullopt;

    const bool quietNow = samples - limit >= rate * 3 / 2;
    if (!last || last->window.end < limit) {
        const std::int64_t buffered = static_cast<std::int64_t>(pcm.size() / 2);
        // b is the run position of the buffer's first sample: 400000 buffered after 480000
        // received gives 80000, so a segment start of 100000 becomes byte offset 40000.
        const std::int64_t b = samples - buffered;
        const std::int64_t start = std::max(segmentStart, b);
        const std::size_t offset = static_cast<std::size_t>(std::max<std::int64_t>(0, start - b)) * 2;
        if (offset >= pcm.size()) return std::nullopt;
        Window w;
        w.audio = pcm.copy(offset, pcm.size());
        w.start = start;
        w.end = samples;
        w.activity = limit;
        w.segment = segment;
        w.quiet = quietNow || force;
        return w;
    }

    if (last->pending) return std::nullopt;
    // A failed request is sent again unchanged.
    if (!last->success) return last->window;
    if (last->window.confirmation) return std::nullopt;
    if (!quietNow && !force) return std::nullopt;
    Window w = last->window;
    w.quiet = true;
    w.confirmation = true;
    w.confirmationOf = last->id;
    return w;
}

}  // namespace quelm
