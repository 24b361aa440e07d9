// Display queue, drafts and pacing: when and how landed lines reach the
// application model.
#include "engine/LineSplitter.h"
#include "engine/WindowTranslator.h"

#include <algorithm>

namespace quelm {

namespace {

// A backlog is spread over this many seconds, but lines never follow each
// other faster than the shortest interval.
constexpr double backlogSpreadSec = 3.0;
constexpr double shortestReleaseSec = 0.25;
// A preview left unchanged this long is stale.
constexpr double interimClearSec = 10.0;

}  // namespace

void WindowTranslator::queueLine(const std::string& src, const std::string& dst, std::optional<int> spk,
                                 bool fromPending) {
    if (fromPending && profile.reviseUnfinished && draftListener()) {
        DisplayItem item{src, dst, spk, Uuid::generate(), false, answerSpokenEnd};
        draft = item;
        draftLastGrowth = scheduler.now();
        draftResponse = responseSequence;
        queue.push_back(std::move(item));
        return;
    }
    // Only fresh-audio runs with a listener revise settled lines (confirmations),
    // so only they need identifiers.
    const bool revisable = profile.freshAudioOnly && draftListener();
    for (auto& [pieceSrc, pieceDst] : splitLine(src, dst, profile.clauseSplit)) {
        DisplayItem item{std::move(pieceSrc), std::move(pieceDst), spk, std::nullopt, true, answerSpokenEnd};
        if (revisable) item.id = Uuid::generate();
        queue.push_back(std::move(item));
    }
}

void WindowTranslator::startReleaseTimer() {
    releaseTimer.invalidate();
    if (!running || queue.empty()) {
        updateWorking();
        return;
    }
    DisplayItem item = std::move(queue.front());
    queue.erase(queue.begin());
    releaseItem(item);
    updateWorking();

    const double remaining = static_cast<double>(queue.size());
    double interval = profile.pace.count();
    if (remaining > 0)
        interval = std::max(shortestReleaseSec, std::min(profile.pace.count(), backlogSpreadSec / remaining));
    // The timer also runs once after the last line, so a line arriving right
    // after it still keeps the spacing.
    releaseTimer = scheduler.after(interval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->releaseTimer = TimerHandle();
        self->startReleaseTimer();
    });
}

void WindowTranslator::releaseItem(const DisplayItem& item) {
    if (!item.id) {
        if (item.spokenEnd && onLag) onLag(scheduler.now() - *item.spokenEnd);
        if (onPair) onPair(item.src, item.dst, item.spk);
    } else {
        shownEarlyIDs.insert(*item.id);
        if (profile.freshAudioOnly && item.settled && !item.src.empty()) correctionRows[flat(item.src)] = item;
        if (item.settled)
            shownDraftID.reset();
        else
            shownDraftID = *item.id;
        if (onDraft) onDraft(*item.id, item.src, item.dst, item.spk, item.settled);
    }
    if (interimLandingSource && *interimLandingSource == item.src) clearInterim(true);
}

void WindowTranslator::upsertQueued(const DisplayItem& item) {
    auto same = std::find_if(queue.begin(), queue.end(), [&](const DisplayItem& q) { return q.id == item.id; });
    if (same != queue.end()) {
        *same = item;
        return;
    }
    if (item.id && shownEarlyIDs.contains(*item.id)) {
        // Already on screen: the revision goes out at once, not at the back of the queue.
        releaseItem(item);
        return;
    }
    queue.push_back(item);
}

void WindowTranslator::showInterim(const std::string& src, const std::string& dst) {
    // The preview moved on to newer text: releasing the landed line must not clear it.
    if (!src.empty() && interimLandingSource && *interimLandingSource != src) interimLandingSource.reset();
    visibleInterimSource = src;
    if (onInterim) onInterim(src, dst);
    interimClearTimer.invalidate();
    if (src.empty()) return;
    interimClearTimer = scheduler.after(interimClearSec, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->interimClearTimer = TimerHandle();
        if (!self->running) return;
        // A draft run keeps the preview of a pending line: it lands as a draft, not as a gap.
        if (self->profile.reviseUnfinished && self->pending) return;
        if (self->onInterim) self->onInterim("", "");
    });
}

void WindowTranslator::clearInterim(bool force) {
    if (!force && interimLandingSource) {
        const std::string& landing = *interimLandingSource;
        if (std::any_of(queue.begin(), queue.end(), [&](const DisplayItem& q) { return q.src == landing; })) return;
    }
    interimLandingSource.reset();
    visibleInterimSource.clear();
    interimClearTimer.invalidate();
    if (onInterim) onInterim("", "");
}

void WindowTranslator::landPending(const std::string& srcIn, const std::string& dstIn, std::optional<int> spk,
                                   double) {
    // The arguments are usually the fields of `pending`, which this clears.
    const std::string src = srcIn;
    const std::string dst = dstIn;

    if (!profile.reviseUnfinished) {
        pending.reset();
        clearInterim(false);
        earlyLanded.insert(flat(src));
        land(src, dst, spk, true);
        return;
    }

    const std::size_t before = queue.size();
    earlyLanded.insert(flat(src));
    const bool landed = land(src, dst, spk, true);
    if (!landed && draftListener() && !alreadyInRecent(src, dst) && visibleInterimSource == src &&
        !isMostlyShown(src)) {
        // The judgement dropped it, but the user is reading it as the preview:
        // keep it on screen as a draft rather than let it vanish.
        retireDraft();
        DisplayItem item{src, dst, spk, Uuid::generate(), false, answerSpokenEnd};
        appendRecent(RecentEntry{tokens(src), src, dst});
        draft = item;
        draftLastGrowth = scheduler.now();
        draftResponse = responseSequence;
        queue.push_back(std::move(item));
    }
    pending.reset();
    if (queue.size() > before) {
        interimLandingSource = queue[before].src;
    } else if (std::any_of(queue.begin(), queue.end(), [&](const DisplayItem& q) { return q.src == src; })) {
        interimLandingSource = src;
    } else {
        clearInterim(false);
        return;
    }
    // Keeps the preview while the landed line waits in the queue.
    clearInterim(false);
}

bool WindowTranslator::alreadyInRecent(const std::string& src, const std::string& dst) const {
    const std::string fs = flat(src);
    const std::string fd = flat(dst);
    const TokenSet t = tokens(src);
    for (const auto& e : recent) {
        const RecentView& view = viewOf(e);
        if (view.flatSrc == fs) return true;
        if (std::includes(e.toks.begin(), e.toks.end(), t.begin(), t.end())) return true;
        if (t.size() > 2 && 100 * overlap(e.toks, t) >= 80 * static_cast<int>(t.size())) {
            const std::string& ed = view.flatDst;
            if (fd.size() >= ed.size() && fd.compare(fd.size() - ed.size(), ed.size(), ed) == 0) return true;
        }
    }
    return false;
}

void WindowTranslator::checkStall() {
    const double now = scheduler.now();
    if (draftLastGrowth && inFlight == 0 && now - *draftLastGrowth >= static_cast<double>(profile.window.count())) {
        retireDraft();
        if (!releaseTimer && !queue.empty()) startReleaseTimer();
    }
    if (pending && now - pending->lastGrow >= profile.stall.count()) {
        const PendingLine p = *pending;
        landPending(p.src, p.dst, p.spk, p.lastGrow);
        if (!releaseTimer) startReleaseTimer();
    }
}

void WindowTranslator::enforcePendingLimit() {
    if (profile.maxPendingUnits < 1 || !pending) return;
    if (units(pending->src) >= profile.maxPendingUnits) {
        const PendingLine p = *pending;
        landPending(p.src, p.dst, p.spk, p.lastGrow);
    }
}

void WindowTranslator::retireDraft() {
    if (!draft) return;
    DisplayItem item = *draft;
    previousEarlyRows.push_back(EarlyRow{item, draftLastGrowth.value_or(scheduler.now()), draftResponse});
    previousEarlyRows.back().item.settled = true;
    draft.reset();
    draftLastGrowth.reset();
    item.settled = true;
    upsertQueued(item);
}

void WindowTranslator::flushAll() {
    serverVerdicts.clear();
    shownFlats.clear();
    if (pending) {
        const PendingLine p = *pending;
        if (profile.reviseUnfinished) {
            landPending(p.src, p.dst, p.spk, p.lastGrow);
        } else {
            pending.reset();
            land(p.src, p.dst, p.spk, false);
        }
    }
    retireDraft();
    std::vector<DisplayItem> all;
    all.swap(queue);
    for (const auto& item : all) releaseItem(item);
    previousEarlyRows.clear();
    clearInterim(true);
}

void WindowTranslator::updateWorking() {
    const bool busy = inFlight > 0 && queue.empty() && !health.isDown();
    if (busy == lastBusy) return;
    lastBusy = busy;
    if (onWorking) onWorking(busy);
}

}  // namespace quelm
