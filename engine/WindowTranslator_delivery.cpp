// Utterance delivery: every cut utterance reaches the screen once and in the
// order it was spoken, whether the service is slow, fails now and then or is
// down for a while. Failed requests are sent again with the same audio after a
// back-off; while the service is down the utterances wait in a bounded queue.
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>

namespace quelm {

std::size_t WindowTranslator::utteranceIndex(int id) const {
    auto it = std::find_if(utterances.begin(), utterances.end(), [id](const UtteranceJob& j) { return j.id == id; });
    return static_cast<std::size_t>(it - utterances.begin());
}

UtteranceJob* WindowTranslator::findUtterance(int id) {
    const std::size_t i = utteranceIndex(id);
    return i < utterances.size() ? &utterances[i] : nullptr;
}

bool WindowTranslator::holdsOrder(const UtteranceJob& job) const {
    if (job.state == UtteranceJob::State::answered) return false;
    // While the service is down nothing behind it can be answered either; it keeps its place.
    return health.isDown() || scheduler.now() < job.holdUntil;
}

void WindowTranslator::pumpUtterances() {
    if (!running) return;
    const double now = scheduler.now();
    for (std::size_t i = 0; i < utterances.size(); ++i) {
        UtteranceJob& job = utterances[i];
        if (job.state != UtteranceJob::State::waiting) continue;
        // A service that is down is asked with one utterance at a time, the oldest,
        // at its back-off; the others wait for its answer.
        if (health.isDown()) {
            if (inFlight == 0 && job.due <= now) sendUtteranceAttempt(job);
            break;
        }
        if (job.due <= now) sendUtteranceAttempt(job);
    }
    armUtteranceTimer();
}

bool WindowTranslator::releaseUtterances() {
    bool queued = false;
    for (std::size_t i = 0; i < utterances.size();) {
        UtteranceJob& job = utterances[i];
        if (job.state != UtteranceJob::State::answered) {
            if (holdsOrder(job)) break;
            // It held the lines after it long enough: they go on, its own follow when it is answered.
            ++i;
            continue;
        }
        for (auto& item : job.lines) queue.push_back(std::move(item));
        queued = queued || !job.lines.empty();
        utterances.erase(utterances.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return queued;
}

void WindowTranslator::armUtteranceTimer() {
    utteranceTimer.invalidate();
    if (!running) return;
    std::optional<double> wake;
    auto consider = [&](double at) { wake = wake ? std::min(*wake, at) : at; };
    if (health.isDown()) {
        // Only the oldest waiting one asks, and only once nothing else is on its way.
        auto oldest = std::find_if(utterances.begin(), utterances.end(), [](const UtteranceJob& j) {
            return j.state == UtteranceJob::State::waiting;
        });
        if (oldest != utterances.end() && inFlight == 0) consider(oldest->due);
    } else {
        bool answeredBehind = false;
        // Back to front: an order hold matters only with answered lines behind it.
        for (auto it = utterances.rbegin(); it != utterances.rend(); ++it) {
            if (it->state == UtteranceJob::State::answered) {
                answeredBehind = true;
                continue;
            }
            if (it->state == UtteranceJob::State::waiting) consider(it->due);
            if (answeredBehind && scheduler.now() < it->holdUntil) consider(it->holdUntil);
        }
    }
    if (!wake) return;
    const double delay = std::max(0.0, *wake - scheduler.now());
    utteranceTimer = scheduler.after(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->utteranceTimer = TimerHandle();
        self->onUtteranceTimer();
    });
}

void WindowTranslator::onUtteranceTimer() {
    if (!running) return;
    if (releaseUtterances() && !releaseTimer) startReleaseTimer();
    pumpUtterances();
    updateWorking();
    finishCheck();
}

void WindowTranslator::resumeUtterances() {
    const double now = scheduler.now();
    for (auto& job : utterances) {
        if (job.state == UtteranceJob::State::answered) continue;
        // The time spent waiting for the service does not count against the retries
        // or the order hold: they start again from its return.
        job.retryFrom = now;
        job.holdUntil = now + orderHoldSec;
        if (job.state == UtteranceJob::State::waiting) job.due = now;
    }
}

void WindowTranslator::enforceUtteranceBound() {
    auto waitingAudio = [this] {
        double total = 0;
        for (const auto& job : utterances)
            if (job.state != UtteranceJob::State::answered) total += job.seconds;
        return total;
    };
    while (waitingAudio() > waitingAudioSec) {
        // One on its way may still be answered: the oldest of those waiting goes.
        auto oldest = std::find_if(utterances.begin(), utterances.end(), [](const UtteranceJob& j) {
            return j.state == UtteranceJob::State::waiting;
        });
        if (oldest == utterances.end()) break;
        giveUpUtterance(static_cast<std::size_t>(oldest - utterances.begin()));
    }
}

void WindowTranslator::giveUpUtterance(std::size_t index) {
    lostSpeechSec += utterances[index].seconds;
    // An answer still on its way for it finds nothing and only counts for the service's health.
    utterances.erase(utterances.begin() + static_cast<std::ptrdiff_t>(index));
    if (releaseUtterances() && !releaseTimer) startReleaseTimer();
    // Told at once while the service is up; after an outage, once, when it answers again.
    if (!health.isDown()) reportLostSpeech();
}

void WindowTranslator::reportLostSpeech() {
    if (lostSpeechSec <= 0) return;
    const double lost = lostSpeechSec;
    lostSpeechSec = 0;
    if (onSpeechLost) onSpeechLost(lost);
}

void WindowTranslator::drainUtterances() {
    utteranceTimer.invalidate();
    for (auto& job : utterances) {
        if (job.state == UtteranceJob::State::answered) {
            for (auto& item : job.lines) queue.push_back(std::move(item));
        } else {
            lostSpeechSec += job.seconds;
        }
    }
    utterances.clear();
}

}  // namespace quelm
