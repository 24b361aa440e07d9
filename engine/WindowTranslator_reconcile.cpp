// Verdicts and reconciliation: turns overlapping window answers into one
// sequence of lines without repeats.
#include "engine/FlatText.h"
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <functional>

namespace quelm {

namespace {

// Two sources belong to the same sentence (pending line vs. a later tail or pair).
constexpr double relatedSimilarity = 0.6;
constexpr int relatedOverlapPct = 60;
// A complete pair covers the pending line when its flat source is at least this long, relatively.
constexpr std::size_t coverPct = 80;
// A tail longer than the pending line by more than this many flat characters has grown.
constexpr std::size_t growthChars = 3;
constexpr int mostlyShownPct = 85;
constexpr int duplicateOverlapPct = 60;
constexpr double duplicateSimilarity = 0.7;
constexpr std::size_t shownFlatsLimit = 80;
constexpr std::size_t labeledLimit = 3;
constexpr std::size_t storedAnswers = 8;

// Local judgement against one `recent` entry.
constexpr int sameTranslationOverlapPct = 50;
constexpr int grownEntryOverlapPct = 80;
constexpr int repeatOverlapPct = 60;
constexpr double sameSourceSimilarity = 0.7;
constexpr double sourcePrefixSimilarity = 0.7;
constexpr double translationPrefixSimilarity = 0.8;
constexpr std::size_t trustedNewWords = 1;
constexpr std::size_t untrustedNewWords = 4;
constexpr std::size_t knownWordsDrop = 6;
constexpr std::size_t freshGrowthWords = 3;
// A pair whose words sit, in order, at the start or at the end of a longer line
// already shown is a piece of that line heard again (a window that began or ended
// inside the sentence), not new speech. Three of four words in place still count,
// so a piece heard with one word different is caught too; new words that run on
// past the line do not fit and are shown.
constexpr int fragmentInPlacePct = 75;

// Draft rows. A revision rewrites a line the user already reads, so its test is
// stricter than the 0.7 of a continuation: "and then we" still continues into
// "and they went home" (0.89), "i think so" no longer grows into
// "i think that we should" (0.75).
constexpr double draftPrefixSimilarity = 0.8;
// A later hearing of a draft's sentence: "we met on monday" -> "we met on sunday"
// (0.85) revises it; "i like it" vs. "i like that" (0.67) is another sentence.
constexpr double draftRepeatSimilarity = 0.8;
// A confirmation window may correct a shown row that it heard differently.
constexpr double confirmSimilarity = 0.65;

// num / den >= pct %, in integers.
bool ratioAtLeast(std::size_t num, std::size_t den, int pct) {
    return den > 0 && num * 100 >= static_cast<std::size_t>(pct) * den;
}
std::size_t len(const std::string& flatText) { return static_cast<std::size_t>(flatLength(flatText)); }
std::string prefix(const std::string& flatText, std::size_t n) { return flatPrefix(flatText, static_cast<int>(n)); }
std::size_t common(const TokenSet& a, const TokenSet& b) { return static_cast<std::size_t>(overlap(a, b)); }
bool subset(const TokenSet& part, const TokenSet& whole) {
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}
TokenSet minus(const TokenSet& a, const TokenSet& b) {
    TokenSet out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

using HashedWords = std::vector<std::pair<std::size_t, std::string>>;

HashedWords hashWords(const TokenSet& words) {
    HashedWords out;
    out.reserve(words.size());
    for (const auto& w : words) out.emplace_back(std::hash<std::string>{}(w), w);
    std::sort(out.begin(), out.end());
    return out;
}

// Words in both lists: hashes are compared first, the words only when their hashes agree.
std::size_t commonWords(const HashedWords& a, const HashedWords& b) {
    std::size_t shared = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->first != j->first) {
            i->first < j->first ? ++i : ++j;
            continue;
        }
        const int order = i->second.compare(j->second);
        if (order == 0) {
            ++shared;
            ++i;
            ++j;
        } else {
            order < 0 ? ++i : ++j;
        }
    }
    return shared;
}

enum class Absorb { no, repeat, grow };

// Whether a pair (flat source fPair, raw source pairSrc) repeats or continues a row's flat source.
Absorb absorbs(const std::string& fRow, const std::string& fPair, const std::string& pairSrc) {
    if (fRow.empty() || fPair.empty()) return Absorb::no;
    const std::size_t lRow = len(fRow);
    if (len(fPair) > lRow && similarAtLeast(fRow, prefix(fPair, lRow), draftPrefixSimilarity) &&
        suffixAfter(pairSrc, static_cast<int>(lRow)))
        return Absorb::grow;
    if (similarAtLeast(fPair, fRow, draftRepeatSimilarity)) return Absorb::repeat;
    return Absorb::no;
}

}  // namespace

void WindowTranslator::applyWindowPairs(const std::vector<Pair>& pairs, int sequence,
                                        std::optional<int> confirmationOf, int segment, bool hasWindow) {
    if (profile.freshAudioOnly && hasWindow) {
        if (segment < responseSegment) {
            updateWorking();
            return;
        }
        if (segment > responseSegment) {
            // The flush drops stale verdicts; this answer's own were judged against
            // what is on screen and still hold.
            auto verdicts = std::move(serverVerdicts);
            flushAll();
            serverVerdicts = std::move(verdicts);
            recent.clear();
            earlyLanded.clear();
            correctionRows.clear();
            responseSegment = segment;
        }
    }
    responseSequence = sequence;

    if (profile.freshAudioOnly) {
        if (confirmationOf) {
            auto earlier = responsePairs.find(*confirmationOf);
            if (earlier != responsePairs.end()) applyConfirmation(earlier->second, pairs);
        }
        responsePairs[responseSequence] = pairs;
        while (responsePairs.size() > storedAnswers) responsePairs.erase(responsePairs.begin());
        // Only rows shown for a stored answer's pair can still be confirmed.
        std::set<std::string> confirmable;
        for (const auto& [seq, stored] : responsePairs)
            for (const auto& p : stored) confirmable.insert(flat(p.src));
        std::erase_if(correctionRows, [&](const auto& row) { return !confirmable.contains(row.first); });
    }

    revisedInResponse.clear();
    const double now = scheduler.now();
    std::erase_if(previousEarlyRows, [&](const EarlyRow& r) { return now - r.changed > static_cast<double>(profile.window.count()); });

    const bool extended = profile.freshAudioOnly;
    std::size_t complete = pairs.size();
    const Pair* tail = nullptr;
    if (!pairs.empty()) {
        const Pair& last = pairs.back();
        if (!(endsSentence(last.src, extended) && endsSentence(last.dst, extended))) {
            tail = &last;
            complete = pairs.size() - 1;
        }
    }

    auto discardCoveredPending = [&](const Pair& p) {
        if (!pending || !related(p.src, pending->src)) return;
        if (100 * len(flat(p.src)) >= coverPct * len(flat(pending->src))) {
            pending.reset();
            clearInterim(false);
        }
    };
    for (std::size_t i = 0; i < complete; ++i) {
        const Pair& p = pairs[i];
        if (profile.reviseUnfinished) {
            // A draft may absorb the pair; the pending line goes only once the pair is placed.
            land(p.src, p.dst, p.spk, false);
            discardCoveredPending(p);
        } else {
            discardCoveredPending(p);
            land(p.src, p.dst, p.spk, false);
        }
    }

    bool stallCheck = true;
    if (tail) {
        const bool absorbed =
            (draft || !previousEarlyRows.empty()) && reviseEarlyRows(tail->src, tail->dst, tail->spk, false);
        if (absorbed) {
            clearInterim(false);
            stallCheck = false;
        } else {
            if (!isMostlyShown(tail->src)) retireDraft();
            if (!pending) {
                pending = PendingLine{tail->src, tail->dst, tail->spk, now};
            } else if (related(tail->src, pending->src)) {
                const std::size_t t = len(flat(tail->src));
                const std::size_t p = len(flat(pending->src));
                if (t > p + growthChars) {
                    pending = PendingLine{tail->src, tail->dst, tail->spk, now};
                } else if (t >= p) {
                    // Reworded but not longer: newer texts, same stall clock.
                    pending->src = tail->src;
                    pending->dst = tail->dst;
                    pending->spk = tail->spk;
                }
            } else {
                const PendingLine old = *pending;
                if (profile.reviseUnfinished)
                    landPending(old.src, old.dst, old.spk, old.lastGrow);
                else
                    land(old.src, old.dst, old.spk, false);
                pending = PendingLine{tail->src, tail->dst, tail->spk, now};
            }
            enforcePendingLimit();
            if (pending && !isMostlyShown(pending->src)) showInterim(pending->src, pending->dst);
        }
    }

    if (stallCheck) checkStall();
    if (!releaseTimer) startReleaseTimer();
    updateWorking();
}

bool WindowTranslator::land(const std::string& src, const std::string& dst, std::optional<int> spk,
                            bool fromPending) {
    if (draft || !previousEarlyRows.empty()) {
        const bool finished =
            !fromPending && endsSentence(src, profile.freshAudioOnly) && endsSentence(dst, profile.freshAudioOnly);
        if (reviseEarlyRows(src, dst, spk, finished)) return true;
    }

    const auto verdict =
        serverVerdicts.empty() ? serverVerdicts.end() : serverVerdicts.find(verdictKey(src, dst));
    const Judgement j = verdict != serverVerdicts.end() ? applyVerdict(verdict->second, src, dst)
                                                        : judgeLocally(src, dst);
    if (j.kind == Judgement::Kind::drop) return false;
    if (j.kind == Judgement::Kind::replace && !j.trusted && isRecentDuplicate(j.src, true)) return false;

    retireDraft();
    const bool replaced = j.kind == Judgement::Kind::replace;
    const std::string& showSrc = replaced ? j.src : src;
    const std::string& showDst = replaced ? j.dst : dst;
    queueLine(showSrc, showDst, spk, fromPending);
    rememberShown(showSrc, showDst);
    if (spk && *spk > 0) {
        labeled.emplace_back(*spk, src);
        if (labeled.size() > labeledLimit) labeled.erase(labeled.begin());
    }
    return true;
}

WindowTranslator::Judgement WindowTranslator::judgeLocally(const std::string& src, const std::string& dst) {
    TokenSet T = tokens(src);
    if (T.empty()) return Judgement::dropped();
    HashedWords hashedT = hashWords(T);
    std::string fSrc = flat(src);
    std::string fDst = flat(dst);
    const FlatText pattern(fSrc);
    const std::size_t nT = T.size();

    for (std::size_t i = 0; i < recent.size(); ++i) {
        const RecentView& view = viewOf(recent[i]);  // used before any other viewOf()
        const std::size_t nW = view.words.size();
        const std::size_t ov = commonWords(hashedT, view.words);
        if (nT == nW && ov == nT) {  // the same words
            touchRecent(i);
            return Judgement::dropped();
        }
        if (!fDst.empty() && fDst == view.flatDst &&
            ratioAtLeast(ov, std::min(nT, nW), sameTranslationOverlapPct)) {
            touchRecent(i);
            return Judgement::dropped();
        }
        if (nW >= 3 && nW < nT && ratioAtLeast(ov, nW, grownEntryOverlapPct)) return continuationOf(i, src, dst, T);
        if (nT >= 3 && ratioAtLeast(ov, nT, repeatOverlapPct)) {
            touchRecent(i);
            return Judgement::dropped();
        }
        const std::string& fS = view.flatSrc;
        if (nW <= 2 && nW < nT && ov == nW &&
            similarAtLeast(fS, prefix(fSrc, len(fS)), sourcePrefixSimilarity))
            return continuationOf(i, src, dst, T);
        if (pattern.similarAtLeast(fS, sameSourceSimilarity)) {
            if (len(fS) < len(fSrc)) return continuationOf(i, src, dst, T);
            touchRecent(i);
            return Judgement::dropped();
        }
    }

    if (isShownFragment(src)) return Judgement::dropped();
    if (nT >= knownWordsDrop) {
        // A long pair made only of words just shown is a reshuffled repeat.
        const bool allKnown = std::all_of(T.begin(), T.end(), [&](const std::string& word) {
            return std::any_of(recent.begin(), recent.end(),
                               [&](const RecentEntry& e) { return e.toks.contains(word); });
        });
        if (allKnown) return Judgement::dropped();
    }
    appendRecent(RecentEntry{std::move(T), src, dst});
    addView(RecentView{src, dst, std::move(fSrc), std::move(fDst), std::move(hashedT)});
    return Judgement::asIs();
}

WindowTranslator::Judgement WindowTranslator::continuationOf(std::size_t i, const std::string& src,
                                                             const std::string& dst, const TokenSet& T) {
    if (i >= recent.size()) return Judgement::dropped();
    const RecentEntry entry = recent[i];  // touching moves it
    const std::string fS = viewOf(entry).flatSrc;
    const std::size_t lS = len(fS);
    if (!similarAtLeast(fS, prefix(flat(src), lS), sourcePrefixSimilarity)) return Judgement::dropped();

    // An unfinished line (or one landed early) is expected to grow; a finished sentence is not.
    const bool trusted = !endsSentence(entry.src, profile.freshAudioOnly) || earlyLanded.contains(fS);
    const TokenSet N = minus(T, entry.toks);
    if (trusted) {
        if (N.empty()) return Judgement::dropped();
        for (std::size_t j = 0; j < recent.size(); ++j)
            if (j != i && subset(N, recent[j].toks)) return Judgement::dropped();
    }
    if (!profile.reviseUnfinished) touchRecent(i, RecentEntry{T, src, dst});
    if (N.size() < (trusted ? trustedNewWords : untrustedNewWords)) return Judgement::dropped();

    const auto newSrc = suffixAfter(src, static_cast<int>(lS));
    if (!newSrc) return Judgement::dropped();
    const std::string fD = viewOf(entry).flatDst;
    const std::size_t lD = len(fD);
    std::string newDst;
    if (similarAtLeast(fD, prefix(flat(dst), lD), translationPrefixSimilarity)) {
        auto tailDst = suffixAfter(dst, static_cast<int>(lD));
        if (!tailDst) return Judgement::dropped();
        newDst = std::move(*tailDst);
    } else if (2 * N.size() >= T.size()) {
        // The translation was reordered; it is shown whole when it is mostly new.
        newDst = dst;
    } else {
        return Judgement::dropped();
    }
    if (profile.reviseUnfinished) touchRecent(i, RecentEntry{T, src, dst});
    return Judgement::replace(*newSrc, std::move(newDst), trusted);
}

WindowTranslator::Judgement WindowTranslator::applyVerdict(const Verdict& verdict, const std::string& src,
                                                           const std::string& dst) {
    const TokenSet T = tokens(src);
    const HashedWords hashedT = hashWords(T);
    std::optional<std::size_t> best;
    std::size_t bestOverlap = 0;
    for (std::size_t i = 0; i < recent.size(); ++i) {
        const std::size_t ov = commonWords(hashedT, viewOf(recent[i]).words);
        if (!best || ov > bestOverlap) {
            best = i;
            bestOverlap = ov;
        }
    }

    switch (verdict.kind) {
        case Verdict::Kind::duplicate:
            if (best) {
                if (len(flat(src)) >= len(viewOf(recent[*best]).flatSrc))
                    touchRecent(*best, RecentEntry{T, src, dst});
                else
                    touchRecent(*best);
            }
            return Judgement::dropped();
        case Verdict::Kind::fresh: {
            // Nothing to show: a "fresh" pair of punctuation only.
            if (T.empty()) return Judgement::dropped();
            const std::string fSrc = flat(src);
            const std::string fDst = flat(dst);
            const auto shown = [&](const std::string& f) {
                return std::find(shownFlats.begin(), shownFlats.end(), f) != shownFlats.end();
            };
            if (shown(fSrc) || (!fDst.empty() && shown(fDst))) {
                if (best) touchRecent(*best);
                return Judgement::dropped();
            }
            if (auto found = checkFreshVerdict(src, dst, T)) return *found;
            appendRecent(RecentEntry{T, src, dst});
            return Judgement::asIs();
        }
        case Verdict::Kind::continuation: {
            const std::string fV = flat(verdict.src);
            const TokenSet V = tokens(verdict.src);
            bool alreadyShown = std::find(shownFlats.begin(), shownFlats.end(), fV) != shownFlats.end();
            for (std::size_t i = 0; !alreadyShown && i < recent.size(); ++i) {
                if (best && i == *best) continue;
                alreadyShown =
                    recent[i].toks == V || similarAtLeast(fV, viewOf(recent[i]).flatSrc, sameSourceSimilarity);
            }
            if (best) touchRecent(*best, RecentEntry{T, src, dst});
            if (alreadyShown) return Judgement::dropped();
            return Judgement::replace(verdict.src, verdict.dst, true);
        }
    }
    return Judgement::dropped();
}

std::optional<WindowTranslator::Judgement> WindowTranslator::checkFreshVerdict(const std::string& src,
                                                                               const std::string& dst,
                                                                               const TokenSet& T) {
    const HashedWords hashedT = hashWords(T);
    const std::string fSrc = flat(src);
    const std::string fDst = flat(dst);
    const FlatText pattern(fSrc);
    const std::size_t nT = T.size();
    for (std::size_t i = 0; i < recent.size(); ++i) {
        const RecentView& view = viewOf(recent[i]);  // used before any other viewOf()
        const std::size_t nW = view.words.size();
        const std::size_t ov = commonWords(hashedT, view.words);
        if (nT == nW && ov == nT) {
            touchRecent(i);
            return Judgement::dropped();
        }
        if (!fDst.empty() && fDst == view.flatDst &&
            ratioAtLeast(ov, std::min(nT, nW), sameTranslationOverlapPct)) {
            touchRecent(i);
            return Judgement::dropped();
        }
        const std::string& fS = view.flatSrc;
        if (nT > nW && nT - nW < freshGrowthWords && ov == nW &&
            similarAtLeast(fS, prefix(fSrc, len(fS)), sourcePrefixSimilarity)) {
            // A growth by a word or two is absorbed silently.
            touchRecent(i, RecentEntry{T, src, dst});
            return Judgement::dropped();
        }
        if (pattern.similarAtLeast(fS, sameSourceSimilarity)) {
            if (len(fSrc) <= len(fS)) {
                touchRecent(i);
                return Judgement::dropped();
            }
            return continuationOf(i, src, dst, T);
        }
    }
    if (isShownFragment(src)) return Judgement::dropped();
    return std::nullopt;
}

bool WindowTranslator::isShownFragment(const std::string& src) const {
    const std::vector<std::string> piece = wordSequence(src);
    const std::size_t m = piece.size();
    if (m == 0) return false;
    for (const auto& entry : recent) {
        const std::vector<std::string> line = wordSequence(entry.src);
        const std::size_t n = line.size();
        if (n <= m) continue;
        std::size_t head = 0;
        std::size_t tail = 0;
        for (std::size_t k = 0; k < m; ++k) {
            head += piece[k] == line[k] ? 1 : 0;
            tail += piece[k] == line[n - m + k] ? 1 : 0;
        }
        if (ratioAtLeast(std::max(head, tail), m, fragmentInPlacePct)) return true;
    }
    return false;
}

bool WindowTranslator::isRecentDuplicate(const std::string& text, bool exceptNewest) const {
    const TokenSet T = tokens(text);
    if (T.empty()) return true;
    const HashedWords hashedT = hashWords(T);
    const std::string fText = flat(text);
    const FlatText pattern(fText);
    std::size_t n = recent.size();
    if (exceptNewest && n > 0) --n;
    for (std::size_t i = 0; i < n; ++i) {
        const RecentView& view = viewOf(recent[i]);
        if (T.size() > 2 && ratioAtLeast(commonWords(view.words, hashedT), T.size(), duplicateOverlapPct)) return true;
        if (pattern.similarAtLeast(view.flatSrc, duplicateSimilarity)) return true;
    }
    return false;
}

bool WindowTranslator::isMostlyShown(const std::string& text) const {
    const TokenSet T = tokens(text);
    if (T.empty()) return false;
    std::size_t known = 0;
    for (const auto& word : T)
        if (std::any_of(recent.begin(), recent.end(), [&](const RecentEntry& e) { return e.toks.contains(word); }))
            ++known;
    return ratioAtLeast(known, T.size(), mostlyShownPct);
}

void WindowTranslator::touchRecent(std::size_t i, std::optional<RecentEntry> replacement) {
    if (i >= recent.size()) return;
    RecentEntry entry = replacement ? std::move(*replacement) : std::move(recent[i]);
    recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
    recent.push_back(std::move(entry));
}

void WindowTranslator::appendRecent(RecentEntry entry) {
    recent.push_back(std::move(entry));
    while (recent.size() > recentLimit) recent.erase(recent.begin());
}

bool WindowTranslator::related(const std::string& a, const std::string& b) const {
    const TokenSet ta = tokens(a);
    const TokenSet tb = tokens(b);
    if (!ta.empty() && !tb.empty() && ratioAtLeast(common(ta, tb), std::min(ta.size(), tb.size()), relatedOverlapPct))
        return true;
    return similarAtLeast(flat(a), flat(b), relatedSimilarity);
}

void WindowTranslator::applyConfirmation(const std::vector<Pair>& earlier, const std::vector<Pair>& now) {
    // Rows are revised through the listener only; without one nothing can change on screen.
    if (!draftListener()) return;
    std::vector<std::string> nowFlats;
    nowFlats.reserve(now.size());
    for (const auto& p : now) nowFlats.push_back(flat(p.src));

    // Both answers heard the same audio in the same order: match each earlier pair
    // with the most similar later pair that follows the previous match.
    std::size_t from = 0;
    for (const Pair& e : earlier) {
        const std::string fE = flat(e.src);
        if (fE.empty()) continue;
        std::optional<std::size_t> match;
        double matchSimilarity = 0;
        for (std::size_t j = from; j < now.size(); ++j) {
            const double s = flatSimilarity(fE, nowFlats[j]);
            if (!match || s > matchSimilarity) {
                match = j;
                matchSimilarity = s;
            }
        }
        if (!match || !similarAtLeast(fE, nowFlats[*match], confirmSimilarity)) continue;
        from = *match + 1;

        auto row = correctionRows.find(fE);
        if (row == correctionRows.end()) continue;
        const Pair& c = now[*match];
        const std::string& fC = nowFlats[*match];
        if (fC == flat(row->second.src) && flat(c.dst) == flat(row->second.dst)) continue;
        // Another row already shows the confirmed text: revising would show it twice.
        if (fC != row->first && correctionRows.contains(fC)) continue;

        DisplayItem item = row->second;
        const std::string oldSrc = item.src;
        item.src = c.src;
        item.dst = c.dst;
        if (c.spk) item.spk = c.spk;
        item.settled = true;
        correctionRows.erase(row);
        upsertQueued(item);  // on screen already: released at once, recorded under its new text
        refreshRecent(oldSrc, c.src, c.dst);
        rememberShown(c.src, c.dst);
    }
}

bool WindowTranslator::reviseEarlyRows(const std::string& src, const std::string& dst, std::optional<int> spk,
                                       bool finished) {
    const std::string fPair = flat(src);
    if (fPair.empty()) return false;
    const std::size_t lPair = len(fPair);
    const double now = scheduler.now();

    // The current draft first, then the retired rows, oldest first.
    const std::size_t rows = (draft ? 1 : 0) + previousEarlyRows.size();
    for (std::size_t k = 0; k < rows; ++k) {
        const bool isDraft = draft && k == 0;
        DisplayItem& row = isDraft ? *draft : previousEarlyRows[k - (draft ? 1 : 0)].item;
        // One answer holds distinct sentences: a row revised by one of them is not
        // offered the next, which would overwrite that revision.
        if (!row.id || revisedInResponse.contains(*row.id)) continue;
        const std::string fRow = flat(row.src);
        const Absorb a = absorbs(fRow, fPair, src);
        if (a == Absorb::no) continue;

        revisedInResponse.insert(*row.id);
        // A shorter hearing of the same sentence usually lost its start to the
        // window's edge: the row keeps its longer text.
        const bool takeText = a == Absorb::grow || lPair >= len(fRow);
        const bool changes = takeText && (row.src != src || row.dst != dst || (spk && spk != row.spk));
        const std::string oldSrc = row.src;
        if (changes) {
            row.src = src;
            row.dst = dst;
            if (spk) row.spk = spk;
        }
        if (isDraft) {
            if (changes) draftLastGrowth = now;
            if (finished)
                retireDraft();  // settles the row
            else if (changes)
                upsertQueued(*draft);
        } else if (changes) {
            // A retired row stays settled: nothing would settle it again.
            EarlyRow& early = previousEarlyRows[k - (draft ? 1 : 0)];
            early.changed = now;
            early.item.settled = true;
            upsertQueued(early.item);
        }
        if (changes) {
            refreshRecent(oldSrc, src, dst);
            rememberShown(src, dst);
            if (!finished) earlyLanded.insert(fPair);
        }
        return true;
    }
    return false;
}

void WindowTranslator::refreshRecent(const std::string& oldSrc, const std::string& src, const std::string& dst) {
    const std::string fOld = flat(oldSrc);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        if (viewOf(recent[i]).flatSrc == fOld) {
            touchRecent(i, RecentEntry{tokens(src), src, dst});
            return;
        }
    }
    appendRecent(RecentEntry{tokens(src), src, dst});
}

const WindowTranslator::RecentView& WindowTranslator::viewOf(const RecentEntry& entry) const {
    for (const auto& view : recentViews)
        if (view->src == entry.src && view->dst == entry.dst && view->words.size() == entry.toks.size()) return *view;
    addView(RecentView{entry.src, entry.dst, flat(entry.src), flat(entry.dst), hashWords(entry.toks)});
    return *recentViews.back();
}

void WindowTranslator::addView(RecentView view) const {
    for (const auto& known : recentViews)
        if (known->src == view.src && known->dst == view.dst && known->words.size() == view.words.size()) return;
    // Room for every `recent` line and those just replaced; then only the current ones stay.
    if (recentViews.size() >= 2 * recentLimit) {
        std::erase_if(recentViews, [&](const std::unique_ptr<RecentView>& known) {
            return std::none_of(recent.begin(), recent.end(), [&](const RecentEntry& e) {
                return e.src == known->src && e.dst == known->dst;
            });
        });
        if (recentViews.size() >= 2 * recentLimit) recentViews.clear();
    }
    recentViews.push_back(std::make_unique<RecentView>(std::move(view)));
}

void WindowTranslator::rememberShown(const std::string& src, const std::string& dst) {
    // A line shown as it came was just judged: its flat texts are known.
    auto known = std::find_if(recentViews.begin(), recentViews.end(), [&](const std::unique_ptr<RecentView>& view) {
        return view->src == src && view->dst == dst;
    });
    shownFlats.push_back(known != recentViews.end() ? (*known)->flatSrc : flat(src));
    shownFlats.push_back(known != recentViews.end() ? (*known)->flatDst : flat(dst));
    while (shownFlats.size() > shownFlatsLimit) shownFlats.erase(shownFlats.begin());
}

}  // namespace quelm
