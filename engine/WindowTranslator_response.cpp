// Answers of the listen-translate endpoint: run check, service health, what an
// answer means, and the hand-off of its pairs.
#include "engine/WindowTranslator.h"

#include "engine/EngineLog.h"
#include "engine/LineSplitter.h"


#include <algorithm>
#include <climits>
#include <cmath>

namespace quelm {

namespace {


// At most this many answered windows are remembered for the superseded test.
constexpr std::size_t completedWindowLimit = 8;
// Only status 200 without a transport error counts; any other 2xx is treated as a failure.
bool succeeded(const HttpResponse& response) { return !response.transportError && response.status == 200; }

}  // namespace

// Shared start of both answer handlers. It returns false when the answer must go no further: an
// older generation, or a run that has stopped. Otherwise it returns one in-flight slot and records
// how the window request ended.
bool WindowTranslator::prologue(int gen, int sequence, const std::optional<WindowRecord>& window,
                                const HttpResponse& response) {
    // An answer of an earlier run touches nothing, not even inFlight (start reset it).
    if (gen != generation) return false;
    if (inFlight > 0) inFlight -= 1;
    if (!running) {
        updateWorking();
        finishCheck();
        return false;
    }
    if (window) {
        bool success = succeeded(response);
        std::lock_guard guard(lock);
        // successfulActivity only moves forward, to the furthest end of any successful window.
        if (success) audioRequests.successfulActivity = std::max(audioRequests.successfulActivity, window->end);
        // An answer to an older window request leaves the latest one's record alone.
        if (audioRequests.last && audioRequests.last->id == sequence) {
            audioRequests.last->pending = false;
            audioRequests.last->success = success;
        }
    }
    return true;
}

void WindowTranslator::serviceError(const std::string& message) {
    // The health tracker decides the reaction. The first failures are reported as errors, the
    // failure that marks the service down is reported once, and later ones stay silent.
    const ServiceHealth::AfterFailure after = health.failed();
    if (EngineLog::on())
        EngineLog::write("service error " + std::to_string(health.failuresInARow()) + " in a row: " + message);
    switch (after) {
        case ServiceHealth::AfterFailure::tellError:
            if (onError) onError(message);
            break;
        case ServiceHealth::AfterFailure::wentDown:
            if (onService) onService(true);
            break;
        case ServiceHealth::AfterFailure::stillDown:
            break;
    }
    updateWorking();
    finishCheck();
}

void WindowTranslator::serviceSuccess() {
    // onService(false) fires only when the health tracker reports a recovery.
    if (health.answered() && onService) onService(false);
}

void WindowTranslator::finishCheck() {
    // Utterances waiting for a retry count like requests in flight.
    if (finishing && !finishingAnalysis && inFlight == 0 && utterances.empty()) completeFinish();
}

void WindowTranslator::handleWindowResponse(int gen, int sequence, std::optional<WindowRecord> window, bool farAtSend,
                                            double spokenEnd, const HttpResponse& response) {
    if (!prologue(gen, sequence, window, response)) return;

    if (!succeeded(response)) {
        std::string message;
        if (response.transportError) {
            message = *response.transportError;
        } else {
            message = "service error " + std::to_string(response.status);
            // The verdicts are skipped: only an error reason is wanted from a failed body.
            ParsedAnswer failed = parseAnswer(response.body, VerdictReading::skip);
            // An empty reason would leave only " (429)": keep the plain message then.
            if (failed.error && !failed.error->empty())
                message = *failed.error + " (" + std::to_string(response.status) + ")";
        }
        serviceError(message);
        return;
    }

    serviceSuccess();
    ParsedAnswer answer = parseAnswer(response.body, VerdictReading::read);
    // A body that is not an object keeps the previous judging state and verdicts.
    if (answer.isObject) {
        judgedByServer = answer.judged;
        serverVerdicts = std::move(answer.verdicts);
    }
    const bool heard = !answer.pairs.empty();

    if (farAtSend) {
        if (auto changed = levels.farAnswered(heard); changed && onMode) onMode(*changed);
    }

    if (heard) {
        consecNothing = 0;
    } else if (auto other = answer.mostDropped()) {
        consecNothing = 0;
        if (onHeardOther) onHeardOther(*other);
    } else if (farAtSend) {
        // Faint audio is expected to come back empty; can't-hear handles it, not "no speech".
        consecNothing = 0;
    } else {
        // Only near answers with no pairs and no dropped language count. Two of them in a row,
        // e.g. after a success, fire onNoSpeech.
        consecNothing += 1;
        if (consecNothing >= 2 && onNoSpeech) onNoSpeech();
    }

    if (window) {
        // A newer request whose span covers this one has already been answered. For example, id 7
        // covering [0,48000] supersedes id 6 covering [16000,48000], so id 6 is dropped.
        bool superseded = std::any_of(completedWindows.begin(), completedWindows.end(), [&](const CompletedWindow& c) {
            return c.id > sequence && c.start <= window->start && window->end <= c.end;
        });
        if (superseded) {
            updateWorking();
            finishCheck();
            return;
        }
        completedWindows.push_back(CompletedWindow{sequence, window->start, window->end});
        // Trims the oldest entries, keeping the newest eight.
        if (completedWindows.size() > completedWindowLimit)
            completedWindows.erase(completedWindows.begin(),
                                   completedWindows.end() - static_cast<std::ptrdiff_t>(completedWindowLimit));
    }

    answerSpokenEnd = spokenEnd;
    applyWindowPairs(answer.pairs, sequence, window ? window->confirmationOf : std::nullopt,
                     window ? window->segment : 0, window.has_value());
    finishCheck();
}

void WindowTranslator::handleUtteranceResponse(int gen, int id, const std::vector<std::string>& prior,
                                               const HttpResponse& response) {
    // Sequence 0 and no window: prologue only checks the run and returns the in-flight slot.
    if (!prologue(gen, 0, std::nullopt, response)) return;
    // Absent when it is no longer waited for.
    UtteranceJob* job = findUtterance(id);

    if (!succeeded(response)) {
        serviceError(response.transportError ? *response.transportError
                                              : "service error " + std::to_string(response.status));
        if (!job) return;
        // Transport errors not marked refused, 429 and 5xx are retried; any other status drops the
        // job.
        const bool transient = (response.transportError && !response.refused) || response.status == 429 ||
                               (response.status >= 500 && response.status <= 599);
        const double now = scheduler.now();
        // The backoff doubles per attempt up to retryLongestSec: the third attempt waits 4 ×
        // retryFirstSec. The exponent is capped at 16.
        const double backoff =
            std::min(retryLongestSec, retryFirstSec * std::pow(2.0, std::min(job->attempts - 1, 16)));
        if (!transient) {
            // The service refused this request (a 4xx other than 429): sending it again
            // would be refused too. Its error is reported above.
            utterances.erase(utterances.begin() + static_cast<std::ptrdiff_t>(utteranceIndex(id)));
            // Removing the job may let answered jobs behind it be released.
            if (releaseUtterances() && !releaseTimer) startReleaseTimer();
        } else if (!health.isDown() && now + backoff - job->retryFrom > retryForSec) {
            giveUpUtterance(utteranceIndex(id));
        } else {
            job->state = UtteranceJob::State::waiting;
            job->due = now + backoff;
            enforceUtteranceBound();
        }
        pumpUtterances();
        updateWorking();
        finishCheck();
        return;
    }

    // Read before serviceSuccess, which may clear the down state.
    const bool wasDown = health.isDown();
    serviceSuccess();
    ParsedAnswer answer = parseAnswer(response.body, VerdictReading::skip);

    std::set<std::string> priorFlats;
    for (const auto& text : prior) priorFlats.insert(flat(text));

    if (answer.pairs.empty()) {
        if (auto other = answer.mostDropped(); other && onHeardOther) onHeardOther(*other);
    }

    std::vector<DisplayItem> lines;
    for (const auto& pair : answer.pairs) {
        // The service may repeat the context it was given; that is already on screen.
        if (priorFlats.count(flat(pair.src))) continue;
        recent.push_back(RecentEntry{tokens(pair.src), pair.src, pair.dst});
        // Keeps only the newest recentLimit entries, which shownHeader and priorHeader read.
        if (recent.size() > recentLimit)
            recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(recentLimit));
        // Each answered pair may become several display lines, depending on the profile's clause
        // splitting.
        for (auto& [src, dst] : splitLine(pair.src, pair.dst, profile.clauseSplit))
            lines.push_back(DisplayItem{std::move(src), std::move(dst), pair.spk, std::nullopt, true,
                                        job ? std::optional(job->spokenEnd) : std::nullopt});
    }
    if (job) {
        job->state = UtteranceJob::State::answered;
        job->lines = std::move(lines);
    } else {
        // Not waited for any more, yet answered: better late than lost.
        for (auto& item : lines) queue.push_back(std::move(item));
    }
    // After an outage, the held jobs resume and the lost speech is reported.
    if (wasDown) {
        resumeUtterances();
        reportLostSpeech();
    }
    releaseUtterances();
    pumpUtterances();

    if (!releaseTimer) startReleaseTimer();
    updateWorking();
    finishCheck();
}

}  // namespace quelm
