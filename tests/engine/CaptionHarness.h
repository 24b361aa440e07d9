/*
 * Runs a WindowTranslator on a ManualScheduler with a FakeHttpClient, and records each pair,
 * interim, working and, when asked, draft callback as an Event stamped with the virtual time. No
 * audio is fed. Probe marks the engine running without start() and hands window answers straight
 * to it, so tests drive only the answer side and then read events back by kind.
 */
#pragma once

#include "engine/ManualScheduler.h"
#include "engine/TextMeasures.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelm {

// A running engine on a virtual clock whose caption events are recorded, for
// driving the answer side (reconciliation, display queue, drafts) directly.
struct CaptionHarness {
    struct Event {
        enum class Kind { pair, draft, interim, working };
        Kind kind;
        double at = 0;
        std::string src;
        std::string dst;
        std::optional<int> spk;
        std::optional<Uuid> id;
        bool flag = false;  // draft: settled; working: busy
    };

    ManualScheduler sched;
    FakeHttpClient http{sched};
    std::shared_ptr<WindowTranslator> w;
    std::vector<Event> events;
    // Incremented before each answer, so answers carry sequence numbers 1, 2, 3 in the order
    // given.
    int sequence = 0;

    // onDraft is set only when draftListener is true, so by default the engine has no draft
    // listener.
    explicit CaptionHarness(Profile profile = windowProfile, bool draftListener = false) {
        w = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, sched, http);
        w->setProfile(profile);
        w->onPair = [this](const std::string& s, const std::string& d, std::optional<int> spk) {
            events.push_back({Event::Kind::pair, sched.now(), s, d, spk, std::nullopt, false});
        };
        w->onInterim = [this](const std::string& s, const std::string& d) {
            events.push_back({Event::Kind::interim, sched.now(), s, d, std::nullopt, std::nullopt, false});
        };
        w->onWorking = [this](bool busy) {
            events.push_back({Event::Kind::working, sched.now(), {}, {}, std::nullopt, std::nullopt, busy});
        };
        if (draftListener) {
            w->onDraft = [this](const Uuid& id, const std::string& s, const std::string& d, std::optional<int> spk,
                                bool settled) {
                events.push_back({Event::Kind::draft, sched.now(), s, d, spk, id, settled});
            };
        }
        // Set directly instead of calling start(), so the engine accepts answers without any audio
        // or request.
        Probe::running(*w) = true;
    }

    // One window answer, as the response handler hands it on.
    void answer(const std::vector<Pair>& pairs, std::optional<int> confirmationOf = std::nullopt, int segment = 0) {
        // Each call takes the next sequence number before the pairs are applied.
        Probe::applyWindowPairs(*w, pairs, ++sequence, confirmationOf, segment, true);
    }
    // The same, judged by the service.
    void answerJudged(const std::vector<Pair>& pairs, const std::vector<std::optional<Verdict>>& verdicts) {
        // Keys follow the parser's form, flat(src)|flat(dst). Earlier verdicts are cleared first,
        // a null entry leaves its pair unjudged, and entries beyond the pairs are ignored.
        auto& v = Probe::serverVerdicts(*w);
        v.clear();
        for (std::size_t i = 0; i < pairs.size() && i < verdicts.size(); ++i)
            if (verdicts[i]) v[flat(pairs[i].src) + "|" + flat(pairs[i].dst)] = *verdicts[i];
        answer(pairs);
    }

    // Keeps the recorded order of the events of that kind.
    std::vector<Event> of(Event::Kind kind) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // Released lines as "src | dst".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : of(Event::Kind::pair)) out.push_back(e.src + " | " + e.dst);
        return out;
    }
    std::vector<double> pairTimes() const {
        std::vector<double> out;
        for (const auto& e : of(Event::Kind::pair)) out.push_back(e.at);
        return out;
    }
};

// Shorthand for building a Pair in the tests, with the speaker optional.
inline Pair P(std::string src, std::string dst, std::optional<int> spk = std::nullopt) {
    return Pair{std::move(src), std::move(dst), spk};
}

}  // namespace quelm
