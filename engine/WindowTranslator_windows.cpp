// Speech-detector results for fresh-audio windows.
#include "engine/WindowTranslator.h"

namespace quelm {

void WindowTranslator::onDetectorReport(int gen, std::int64_t start, std::int64_t end, std::optional<bool> speech) {
    if (!running || gen != generation) return;
    {
        std::lock_guard guard(lock);
        if (speech) {
            audioRequests.record(start, end, *speech);
        } else {
            audioRequests.analysisFailed = true;
        }
    }
    // A step deferred for want of analysed speech runs as soon as speech is
    // heard, within the second it waits.
    if (!finishing && speech.value_or(false) && deferredAudioTick && scheduler.now() <= *deferredAudioTick) {
        tick(WindowStep::retry);
    }
}

}  // namespace quelm
