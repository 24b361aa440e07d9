/*
 * Gives tests direct reach into WindowTranslator's fields and internal steps through static
 * functions named after each member. Two macros generate these: a field accessor returns a
 * reference, so a test can both read and assign, and a method wrapper forwards its arguments.
 * Adding a member for tests takes one macro line in the lists below. Both macros are undefined at
 * the end of the struct so they do not leak into files that include this header.
 */
#pragma once

#include "engine/WindowTranslator.h"

#include <utility>

namespace quelm {

// Lets tests read and set the engine's internal state and call its internal steps.
// `Probe::pending(w)` is a reference to w.pending; `Probe::tick(w, WindowStep::regular)` calls w.tick(WindowStep::regular).
struct WindowTranslatorProbe {
    using RecentEntry = WindowTranslator::RecentEntry;
    using PendingLine = WindowTranslator::PendingLine;
    using CompletedWindow = WindowTranslator::CompletedWindow;
    using WindowRecord = WindowTranslator::WindowRecord;
    using Judgement = WindowTranslator::Judgement;

// auto& deduces the member's exact type and returns a reference to it. Writing Probe::inFlight(w)
// = 1 therefore changes the engine itself, not a copy.
#define QUELM_PROBE_FIELD(name) \
    static auto& name(WindowTranslator& w) { return w.name; }
// The wrapper forwards its arguments perfectly. decltype(auto) keeps the member's return type
// exactly, whether a reference, a value or void.
#define QUELM_PROBE_METHOD(name)                                      \
    template <class... A>                                            \
    static decltype(auto) name(WindowTranslator& w, A&&... a) {      \
        return w.name(std::forward<A>(a)...);                        \
    }

    // Each name must match a WindowTranslator member exactly, or the generated accessor will not
    // compile.
    QUELM_PROBE_FIELD(profile)
    QUELM_PROBE_FIELD(source)
    QUELM_PROBE_FIELD(target)
    QUELM_PROBE_FIELD(lock)
    QUELM_PROBE_FIELD(pcm)
    QUELM_PROBE_FIELD(audioRequests)
    QUELM_PROBE_FIELD(speechDetector)
    QUELM_PROBE_FIELD(deferredAudioTick)
    QUELM_PROBE_FIELD(finishingAnalysis)
    QUELM_PROBE_FIELD(timer)
    QUELM_PROBE_FIELD(running)
    QUELM_PROBE_FIELD(inFlight)
    QUELM_PROBE_FIELD(requestSequence)
    QUELM_PROBE_FIELD(responseSequence)
    QUELM_PROBE_FIELD(responsePairs)
    QUELM_PROBE_FIELD(correctionRows)
    QUELM_PROBE_FIELD(completedWindows)
    QUELM_PROBE_FIELD(responseSegment)
    QUELM_PROBE_FIELD(consecNothing)
    QUELM_PROBE_FIELD(recent)
    QUELM_PROBE_FIELD(interimClearTimer)
    QUELM_PROBE_FIELD(pending)
    QUELM_PROBE_FIELD(finishing)
    QUELM_PROBE_FIELD(finishDone)
    QUELM_PROBE_FIELD(finishTimer)
    QUELM_PROBE_FIELD(labeled)
    QUELM_PROBE_FIELD(pauseTimer)
    QUELM_PROBE_FIELD(earlyLanded)
    QUELM_PROBE_FIELD(serverVerdicts)
    QUELM_PROBE_FIELD(judgedByServer)
    QUELM_PROBE_FIELD(shownFlats)
    QUELM_PROBE_FIELD(absSamples)
    QUELM_PROBE_FIELD(queue)
    QUELM_PROBE_FIELD(draft)
    QUELM_PROBE_FIELD(shownDraftID)
    QUELM_PROBE_FIELD(draftLastGrowth)
    QUELM_PROBE_FIELD(previousEarlyRows)
    QUELM_PROBE_FIELD(draftResponse)
    QUELM_PROBE_FIELD(shownEarlyIDs)
    QUELM_PROBE_FIELD(revisedInResponse)
    QUELM_PROBE_FIELD(interimLandingSource)
    QUELM_PROBE_FIELD(visibleInterimSource)
    QUELM_PROBE_FIELD(releaseTimer)
    QUELM_PROBE_FIELD(lastBusy)
    QUELM_PROBE_FIELD(generation)

    QUELM_PROBE_METHOD(onDetectorReport)
    QUELM_PROBE_METHOD(checkPauseLanding)
    QUELM_PROBE_METHOD(cutSegment)
    QUELM_PROBE_METHOD(sendSegment)
    QUELM_PROBE_METHOD(releaseHeldUtterance)
    QUELM_PROBE_METHOD(flushUtterance)
    QUELM_PROBE_METHOD(tick)
    QUELM_PROBE_METHOD(sendUtterance)
    QUELM_PROBE_METHOD(requestUrl)
    QUELM_PROBE_METHOD(contextHeader)
    QUELM_PROBE_METHOD(priorHeader)
    QUELM_PROBE_METHOD(shownHeader)
    QUELM_PROBE_METHOD(handleWindowResponse)
    QUELM_PROBE_METHOD(handleUtteranceResponse)
    QUELM_PROBE_METHOD(prologue)
    QUELM_PROBE_METHOD(serviceError)
    QUELM_PROBE_METHOD(serviceSuccess)
    QUELM_PROBE_METHOD(finishCheck)
    QUELM_PROBE_METHOD(applyWindowPairs)
    QUELM_PROBE_METHOD(land)
    QUELM_PROBE_METHOD(judgeLocally)
    QUELM_PROBE_METHOD(continuationOf)
    QUELM_PROBE_METHOD(applyVerdict)
    QUELM_PROBE_METHOD(checkFreshVerdict)
    QUELM_PROBE_METHOD(isRecentDuplicate)
    QUELM_PROBE_METHOD(isMostlyShown)
    QUELM_PROBE_METHOD(touchRecent)
    QUELM_PROBE_METHOD(appendRecent)
    QUELM_PROBE_METHOD(related)
    QUELM_PROBE_METHOD(applyConfirmation)
    QUELM_PROBE_METHOD(reviseEarlyRows)
    QUELM_PROBE_METHOD(queueLine)
    QUELM_PROBE_METHOD(startReleaseTimer)
    QUELM_PROBE_METHOD(releaseItem)
    QUELM_PROBE_METHOD(upsertQueued)
    QUELM_PROBE_METHOD(showInterim)
    QUELM_PROBE_METHOD(clearInterim)
    QUELM_PROBE_METHOD(landPending)
    QUELM_PROBE_METHOD(checkStall)
    QUELM_PROBE_METHOD(enforcePendingLimit)
    QUELM_PROBE_METHOD(retireDraft)
    QUELM_PROBE_METHOD(flushAll)
    QUELM_PROBE_METHOD(updateWorking)

#undef QUELM_PROBE_FIELD
#undef QUELM_PROBE_METHOD
};

using Probe = WindowTranslatorProbe;

}  // namespace quelm
