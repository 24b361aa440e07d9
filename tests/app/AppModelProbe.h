#pragma once

#include "app/AppModel.h"
#include "app/DispatchQueue.h"
#include "engine/WindowTranslator.h"

namespace quelm {

// Reaches into the model for tests: the engine (to raise its events) and the start state.
struct AppModelProbe {
    static WindowTranslator& engine(AppModel& m) { return *m.engine_; }
    static bool startPending(const AppModel& m) { return m.startPending_; }
    static const std::set<int>& seenSpeakers(const AppModel& m) { return m.seenSpeakers_; }
    static const std::string& backend(const AppModel& m) { return m.backend_; }
    static AudioSource* tap(const AppModel& m) { return m.tap_; }
    // Waits until every chunk queued for the recording has been written.
    static void flushRecording(AppModel& m) { m.recordQueue_->sync([] {}); }
};

}  // namespace quelm
