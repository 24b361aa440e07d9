/*
 * Simulates the translation service. answer() counts each request, applies any per-request fault,
 * checks the form and decodes its audio, and finds that audio in the recording by content. It then
 * injects any failure, or else builds a JSON body from the heard pieces, with random drops,
 * rewording and optional verdicts. All mutable state (stats, generator, answered entries, last
 * located end) sits behind one mutex taken by answer and stats; judge reads only constant members.
 * loadSimService builds a service from a timeline file, an options text and a recording file.
 */
#include "sim/SimService.h"

#include "engine/TextMeasures.h"
#include "sim/RequestAudio.h"
#include "sim/Words.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quelm::sim {

namespace {

using nlohmann::json;

// Compact JSON; the replace handler substitutes invalid UTF-8 in the message instead of throwing.
std::string errorBody(const std::string& message) {
    return json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Sorted distinct words of every entry's src or dst, with trailing marks stripped; this is the
// pool rewordOne draws replacements from.
std::vector<std::string> vocabulary(const Timeline& timeline, bool source) {
    std::set<std::string> words;
    for (const auto& e : timeline.entries)
        for (const auto& w : Words::of(source ? e.src : e.dst).items) {
            auto bare = withoutFinalMark(w);
            if (!bare.empty()) words.insert(bare);
        }
    return {words.begin(), words.end()};
}

}  // namespace

// Members initialise in declaration order, so locator_ and the vocabularies read recording_ and
// timeline_ after those are set; `recording` must not be null.
SimService::SimService(Timeline timeline, std::shared_ptr<const SourceRecording> recording, SimOptions options)
    : timeline_(std::move(timeline)),
      recording_(std::move(recording)),
      options_(std::move(options)),
      locator_(*recording_),
      srcVocabulary_(vocabulary(timeline_, true)),
      dstVocabulary_(vocabulary(timeline_, false)),
      rng_(options_.seed) {}

// The top 53 bits of one 64-bit draw, scaled by 2^-53, give an exact double in [0, 1).
double SimService::uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

// Replaces one random word with a random pool word and keeps its trailing marks: "cat," with pick
// "dog" becomes "dog,". If the pick equals the bare word, the next pool entry is used; since the
// pool holds distinct words, that one differs. Text with no words, or a pool under two words,
// comes back unchanged.
std::string SimService::rewordOne(const std::string& text, const std::vector<std::string>& pool) {
    Words words = Words::of(text);
    if (words.size() == 0 || pool.size() < 2) return text;
    const std::size_t i = rng_() % words.size();
    const std::string old = words.items[i];
    const std::string bare = withoutFinalMark(old);
    std::size_t k = rng_() % pool.size();
    if (pool[k] == bare) k = (k + 1) % pool.size();
    words.items[i] = pool[k] + old.substr(bare.size());
    return words.join(0, words.size());
}

// Marks which of the entry's words the shown lines account for, then classifies the uncovered part
// of the piece.
SimService::Judgement SimService::judge(const HeardPiece& piece, const std::vector<ShownLine>& shown) const {
    const auto& entry = timeline_.entries[piece.entry];
    const Words words = Words::of(entry.src);
    std::vector<std::string> entryFlat;
    for (const auto& w : words.items) entryFlat.push_back(flat(w));
    const auto n = static_cast<long>(entryFlat.size());
    std::vector<bool> covered(words.size(), false);
    // A shown line covers the entry's words where most of its own words fall in
    // place, so a line shown with a word heard differently still counts.
    for (const auto& line : shown) {
        std::vector<std::string> lineFlat;
        for (const auto& w : Words::of(line.src).items)
            if (auto f = flat(w); !f.empty()) lineFlat.push_back(std::move(f));
        const auto m = static_cast<long>(lineFlat.size());
        if (m == 0) continue;
        long bestOffset = 0, bestMatches = 0, bestOverlap = 0;
        // Slides the line across the entry at every offset with any overlap and counts equal
        // words. Ties keep the earliest offset. Example: for entry "a b c d" and line "c d e",
        // offset 2 overlaps two words and matches both.
        for (long o = -(m - 1); o < n; ++o) {
            long matches = 0, overlap = 0;
            for (long k = std::max(0L, -o); k < m && o + k < n; ++k) {
                ++overlap;
                matches += lineFlat[static_cast<std::size_t>(k)] == entryFlat[static_cast<std::size_t>(o + k)];
            }
            if (matches > bestMatches) {
                bestOffset = o;
                bestMatches = matches;
                bestOverlap = overlap;
            }
        }
        // A line counts only if at least three quarters of its overlapping words match. With
        // overlap 4, three matches pass (12 is not below 12) and two fail.
        if (bestMatches == 0 || bestMatches * 4 < bestOverlap * 3 || (bestOverlap >= 3 && bestMatches < 2)) continue;
        // Covers every entry position the whole line spans at that offset, clipped to the entry,
        // so words the line has differently are covered too.
        for (long i = std::max(0L, bestOffset); i < std::min(n, bestOffset + m); ++i)
            covered[static_cast<std::size_t>(i)] = true;
    }
    // A word without letters (a lone dash) goes with whatever precedes it.
    for (std::size_t i = 1; i < entryFlat.size(); ++i)
        if (entryFlat[i].empty()) covered[i] = covered[i - 1];

    std::vector<std::pair<std::size_t, std::size_t>> runs;  // uncovered runs inside the piece
    // Builds maximal runs of uncovered words inside [fromWord, toWord); toWord must not exceed the
    // entry's word count.
    for (std::size_t i = piece.fromWord; i < piece.toWord; ++i) {
        if (covered[i]) continue;
        if (!runs.empty() && runs.back().second == i) ++runs.back().second;
        else runs.emplace_back(i, i + 1);
    }
    // Everything covered is a duplicate. Two or more gaps, or one gap spanning the whole piece,
    // count as fresh. Only a single gap beside covered words is a continuation.
    if (runs.empty()) return {Judgement::Kind::duplicate, {}, {}};
    if (runs.size() > 1 || (runs[0].first == piece.fromWord && runs[0].second == piece.toWord))
        return {Judgement::Kind::fresh, {}, {}};
    const Words dst = Words::of(entry.dst);
    // Maps a source word index proportionally into the translation. With 4 source and 6 target
    // words, run [2,4) maps to target [3,6).
    auto at = [&](std::size_t i) {
        return static_cast<std::size_t>(std::lround(static_cast<double>(i) * static_cast<double>(dst.size()) /
                                                    static_cast<double>(words.size())));
    };
    // The target range keeps at least one word. With 10 source and 2 target words, run [4,5) gives
    // at(4) = at(5) = 1, so d1 becomes 2.
    std::size_t d0 = at(runs[0].first), d1 = std::max(at(runs[0].second), at(runs[0].first) + 1);
    Judgement j{Judgement::Kind::continuation, words.join(runs[0].first, runs[0].second), dst.join(d0, d1)};
    // A piece cut at its end loses its trailing marks there, so the continuation reads unfinished.
    if (piece.cutAtEnd && runs[0].second == piece.toWord) {
        j.src = withoutFinalMark(j.src);
        j.dst = withoutFinalMark(j.dst);
    }
    // A run holding only marks strips to nothing and is reported as fresh.
    if (j.src.empty() || j.dst.empty()) return {Judgement::Kind::fresh, {}, {}};
    return j;
}

SimAnswer SimService::answer(const RequestParts& request, double now) {
    std::lock_guard guard(mutex_);
    // Every request, bad ones included, takes the next number from 1; RequestFault.request is
    // matched against it.
    const int number = ++stats_.requests;
    SimAnswer out;
    std::optional<int> faultStatus;
    // If several faults name this request, the last status wins and the largest delay is kept.
    for (const auto& f : options_.faults) {
        if (f.request != number) continue;
        if (f.status) faultStatus = f.status;
        out.delay = std::max(out.delay, f.delay);
    }
    std::string error;
    auto form = checkRequest(request, error);
    // A malformed form or undecodable audio gets 400 before any location or injected failure, but
    // it keeps any fault delay.
    if (!form) {
        ++stats_.badRequests;
        out.status = 400;
        out.body = errorBody(error);
        return out;
    }
    out.kind = form->kind;
    out.model = form->model;
    out.contentType = form->contentType;

    auto audio = form->contentType == "audio/aac" ? decodeAacBody(request.body, error)
                                                  : decodeWavBody(request.body, error);
    if (!audio) {
        ++stats_.badRequests;
        out.status = 400;
        out.body = errorBody(error);
        return out;
    }

    // The service finds the audio before it fails, as a real one hears before it breaks down.
    const auto located = locator_.locate(audio->samples, lastEnd_);
    std::optional<HeardSpeech> heard;
    if (located.outcome == AudioLocator::Outcome::found) {
        ++stats_.located;
        const std::int64_t n = static_cast<std::int64_t>(recording_->samples().size());
        // Skips the decoder's priming samples and clamps to the recording. Offset 32000, priming
        // 1024 and 16000 samples give 2.064 s to 3.0 s.
        const std::int64_t from = std::clamp<std::int64_t>(located.match.offset + audio->priming, 0, n);
        const std::int64_t to =
            std::clamp<std::int64_t>(located.match.offset + static_cast<std::int64_t>(audio->samples.size()), 0, n);
        // Only found audio moves lastEnd_; it moves even when a failure is then injected.
        lastEnd_ = to;
        out.heardFrom = static_cast<double>(from) / SourceRecording::kRate;
        out.heardTo = static_cast<double>(to) / SourceRecording::kRate;
        heard = hear(timeline_, *out.heardFrom, *out.heardTo, options_.tolerance);
    } else if (located.outcome == AudioLocator::Outcome::silent) {
        ++stats_.silent;
    } else {
        ++stats_.notFound;
    }

    // Precedence is request fault, then the last matching outage, then the random rate. uniform()
    // is drawn only when it can decide the outcome.
    std::optional<int> failure = faultStatus;
    if (!failure)
        for (const auto& o : options_.outages)
            if (now >= o.from && now < o.to) failure = o.status;
    if (!failure && options_.failRate > 0 && uniform() < options_.failRate) failure = options_.failStatus;
    if (failure) {
        ++stats_.injectedFailures;
        // Status 0 means a timeout: a transport error and no body.
        if (*failure == 0) {
            out.status = 0;
            out.transportError = "The request timed out.";
        } else {
            out.status = *failure;
            out.body = errorBody(options_.failError.empty() ? "service unavailable" : options_.failError);
        }
        return out;
    }

    const bool judged = options_.judged && form->kind == RequestKind::window;
    json pairs = json::array();
    json dropped = json::object();
    if (heard) {
        for (const auto& [code, count] : heard->dropped) dropped[code] = count;
        for (const auto& piece : heard->pieces) {
            // A dropped piece is not recorded in answered_, so its next appearance is not treated
            // as heard before.
            if (options_.drop > 0 && uniform() < options_.drop) continue;
            std::string src = piece.src, dst = piece.dst;
            const bool heardBefore = answered_.count(piece.entry) > 0;
            answered_.insert(piece.entry);
            // Only entries from earlier answers may be reworded; src and dst each change one
            // random word independently.
            if (heardBefore && options_.reword > 0 && uniform() < options_.reword) {
                src = rewordOne(src, srcVocabulary_);
                dst = rewordOne(dst, dstVocabulary_);
            }
            json pair = {{"src", src}, {"dst", dst}};
            if (piece.speaker) pair["speaker"] = *piece.speaker;
            if (judged) {
                // The verdict is judged on the timeline's text, not the reworded text.
                const Judgement j = judge(piece, form->shown);
                if (j.kind == Judgement::Kind::duplicate) pair["verdict"] = {{"v", "duplicate"}};
                else if (j.kind == Judgement::Kind::fresh) pair["verdict"] = {{"v", "fresh"}};
                else pair["verdict"] = {{"v", "continuation"}, {"src", j.src}, {"dst", j.dst}};
            }
            pairs.push_back(std::move(pair));
        }
    }
    // "pairs" is always present, "dropped" only when non-empty, and "judged" only for judged
    // windows.
    json body = {{"pairs", std::move(pairs)}};
    if (!dropped.empty()) body["dropped"] = std::move(dropped);
    if (judged) body["judged"] = true;
    out.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return out;
}

// Returns a copy taken under the lock, so it stays consistent while answers run.
SimStats SimService::stats() const {
    std::lock_guard guard(mutex_);
    return stats_;
}

}  // namespace quelm::sim

#include <fstream>
#include <sstream>

namespace quelm::sim {

std::shared_ptr<SimService> loadSimService(const std::string& timelinePath, const std::string& audioPath,
                                           const std::optional<std::string>& optionsJson, std::string& error) {
    std::ifstream in(timelinePath, std::ios::binary);
    if (!in) {
        error = "cannot read the timeline " + timelinePath;
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto timeline = Timeline::parse(text.str(), error);
    if (!timeline) {
        error = timelinePath + ": " + error;
        return nullptr;
    }
    // Explicit options win. Otherwise the timeline text is parsed again without throwing, and
    // "options" is used only from an object; an array timeline gets "{}".
    std::string optionsText = optionsJson.value_or("{}");
    if (!optionsJson) {
        json doc = json::parse(text.str(), nullptr, false);
        if (doc.is_object() && doc.contains("options")) optionsText = doc["options"].dump();
    }
    // Errors from the options and the recording are passed on without the timeline path.
    auto options = SimOptions::parse(optionsText, error);
    if (!options) return nullptr;
    auto recording = SourceRecording::load(audioPath, error);
    if (!recording) return nullptr;
    return std::make_shared<SimService>(std::move(*timeline),
                                        std::make_shared<const SourceRecording>(std::move(*recording)),
                                        std::move(*options));
}

}  // namespace quelm::sim
