#pragma once

#include "app/MacModel.h"
#include "app/DispatchQueue.h"
#include "engine/WindowTranslator.h"

namespace quelm {

// Reaches into the model for tests: the engine (to raise its events) and the start state.
struct MacModelProbe {
    static WindowTranslator& engine(MacModel& m) { return *m.window_; }
    static bool startPending(const MacModel& m) { return m.startPending_; }
    static const std::set<int>& seenSpeakers(const MacModel& m) { return m.seenSpeakers_; }
    static const std::string& backend(const MacModel& m) { return m.backend_; }
    static AudioSource* tap(const MacModel& m) { return m.tap_; }
    // Waits until every chunk queued for the recording has been written.
    static void flushRecording(MacModel& m) { m.recordQueue_->sync([] {}); }
};

}  // namespace quelm
