#pragma once

#include "engine/Scheduler.h"
#include "engine/SpeechDetector.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quelm::replay {

// Lets a virtual clock wait for a speech detector that works on a thread of its
// own: counts the samples handed to the detector and the end of the last stretch
// it reported, so the replay can hold the clock until the detector has caught up.
class DetectorProgress {
public:
    void fed(std::int64_t samples);
    void reported(std::int64_t end, bool failed);
    void posted();
    void finishing();
    // Waits (real time, `limitSeconds` at most) until every whole one-second window,
    // one every half second, of what was fed has been reported, or the detector failed.
    bool waitForReports(double limitSeconds);
    // After finish: waits until the detector has posted its completion (or failed).
    bool waitForDrain(double limitSeconds);
    bool isFinishing();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t fed_ = 0;
    std::int64_t reportedEnd_ = 0;
    bool failed_ = false;
    bool finishing_ = false;
    int postsSinceFinish_ = 0;
};

// Makes the detector factory of a run on the given main scheduler.
using DetectorFactoryMaker = std::function<SpeechDetectorFactory(Scheduler& main)>;

// Detectors made by `make`, wrapped so that `progress` sees what they are fed,
// what they report and what they post to `main`. The returned factory keeps what
// the detectors need alive.
SpeechDetectorFactory syncedDetectors(const DetectorFactoryMaker& make, Scheduler& main,
                                      std::shared_ptr<DetectorProgress> progress);

}  // namespace quelm::replay
