/*
 * Checks the listen-translate HTTP request the engine builds, using the EngineFixture harness. A
 * fake HTTP client records each request, a fake encoder turns audio into the body, and Probe
 * reaches into engine state. The table-driven test sets the token, speaker labels, recent captions
 * and early-landed sources, then triggers either a window tick or an utterance. It compares the
 * URL, header order, base64-decoded JSON headers, body and timeout. Later tests cover the WAV
 * fallback, the in-flight cap, request numbering, idle and mode events, late answers, and the
 * fresh-audio window bookkeeping kept under the engine lock.
 */
#include "tests/engine/WireTestSupport.h"

#include <nlohmann/json.hpp>

using namespace quelm;
using namespace quelm::wiretest;
using nlohmann::json;

namespace {

// One row of the request table. The fields up to `earlySources` set up the engine, and the rest
// describe the single request it must send. `context`, `prior` and `shown` are compared after
// base64 decoding, and a nullopt means the header must be absent.
struct RequestCase {
    std::string name;
    bool utterance = false;
    bool faint = false;
    // Signed in by default; a nullopt makes the row expect an empty bearer value.
    std::optional<std::string> token = std::string("tok-123");
    // Speaker number and text. Window requests send these as "S<n>: text" lines joined by
    // newlines, while the utterance row expects no context header even with labels set.
    std::vector<std::pair<int, std::string>> labeled;
    std::vector<std::pair<std::string, std::string>> recent;
    std::vector<std::string> earlySources;  // their flat() goes into earlyLanded
    std::string url;
    // Header names in sending order, and the decoded value of each context header.
    std::vector<std::string> headerNames;
    std::string authorization;
    std::optional<std::string> context;
    std::optional<std::string> prior;  // JSON
    std::string shown;                 // JSON
    // Seconds: the table expects 12 for near windows, 35 for far windows and 15 for utterances.
    double timeout = 0;
};

// Builds n pairs "línea i"/"line i" numbered from 1, so a row can tell which lines were trimmed.
std::vector<std::pair<std::string, std::string>> numberedLines(int n) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (int i = 1; i <= n; ++i) lines.emplace_back("línea " + std::to_string(i), "line " + std::to_string(i));
    return lines;
}

json shownOf(const std::vector<std::pair<std::string, std::string>>& lines, std::size_t from,
             const std::set<std::size_t>& early = {}) {
    json a = json::array();
    for (std::size_t i = from; i < lines.size(); ++i)
        a.push_back({{"src", lines[i].first}, {"dst", lines[i].second}, {"early", early.count(i) > 0}});
    return a;
}

std::vector<RequestCase> requestCases() {
    // Every row shares source=auto and target=zh-Hant. Each row appends the model picked by
    // loudness, plus mode=utterance for utterances.
    const std::string windowUrl = "https://svc.example/api/listen-translate?source=auto&target=zh-Hant";
    std::vector<RequestCase> cases;
    {
        RequestCase c;
        c.name = "window, near, nothing shown yet";
        c.url = windowUrl + "&model=flash";
        c.headerNames = {"Authorization", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer tok-123";
        c.shown = "[]";
        c.timeout = 12.0;
        cases.push_back(c);
    }
    {
        RequestCase c;
        c.name = "window, far, signed out";
        // A faint tone puts the engine in far mode, which this row expects to switch the model to
        // pro and raise the timeout to 35.
        c.faint = true;
        c.token = std::nullopt;
        c.url = windowUrl + "&model=pro";
        c.headerNames = {"Authorization", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer ";
        c.shown = "[]";
        c.timeout = 35.0;
        cases.push_back(c);
    }
    {
        RequestCase c;
        c.name = "window with speakers and an early line";
        c.labeled = {{1, "Hola"}, {2, "¿Qué tal?"}};
        c.recent = {{"Hola", "Hello"}, {"¿Qué tal?", "How are you?"}};
        // Upper case and without the question marks, this source must flatten to the same key as
        // the caption "¿Qué tal?", so only index 1 is marked early.
        c.earlySources = {"¿QUÉ TAL"};
        c.url = windowUrl + "&model=flash";
        c.headerNames = {"Authorization", "X-Quelm-Context", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer tok-123";
        c.context = "S1: Hola\nS2: ¿Qué tal?";
        c.shown = shownOf(c.recent, 0, {1}).dump();
        c.timeout = 12.0;
        cases.push_back(c);
    }
    {
        RequestCase c;
        c.name = "window shows the newest fifteen lines";
        c.recent = numberedLines(17);
        c.url = windowUrl + "&model=flash";
        c.headerNames = {"Authorization", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer tok-123";
        c.shown = shownOf(c.recent, 2).dump();
        c.timeout = 12.0;
        cases.push_back(c);
    }
    {
        RequestCase c;
        c.name = "utterance, nothing shown yet";
        c.utterance = true;
        c.url = windowUrl + "&model=flash&mode=utterance";
        c.headerNames = {"Authorization", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer tok-123";
        c.shown = "[]";
        c.timeout = 15.0;
        cases.push_back(c);
    }
    {
        RequestCase c;
        c.name = "utterance with seven lines shown, speakers and an early line";
        c.utterance = true;
        c.labeled = {{1, "línea 7"}};
        c.recent = numberedLines(7);
        c.earlySources = {"línea 7"};
        c.url = windowUrl + "&model=flash&mode=utterance";
        c.headerNames = {"Authorization", "X-Quelm-Prior", "X-Quelm-Shown", "Content-Type"};
        c.authorization = "Bearer tok-123";
        // The prior header is a plain JSON array of the five newest source lines, 3 to 7 of the
        // seven.
        c.prior = json({"línea 3", "línea 4", "línea 5", "línea 6", "línea 7"}).dump();
        c.shown = shownOf(c.recent, 0).dump();  // never early in utterance requests
        c.timeout = 15.0;
        cases.push_back(c);
    }
    return cases;
}

// Keeps the names in request order, so the comparison checks order as well as presence.
std::vector<std::string> headerNames(const HttpRequest& r) {
    std::vector<std::string> names;
    for (const auto& h : r.headers) names.push_back(h.first);
    return names;
}

}  // namespace

class ListenTranslateRequest : public EngineFixture {};

TEST_F(ListenTranslateRequest, CarriesTheQueryHeadersAndTimeOutOfEachKind) {
    for (const auto& c : requestCases()) {
        SCOPED_TRACE(c.name);
        make("https://svc.example/");
        tokenValue = c.token;
        running(c.utterance ? utteranceProfile : windowProfile);
        Probe::labeled(*engine) = c.labeled;
        setRecent(c.recent);
        for (const auto& s : c.earlySources) Probe::earlyLanded(*engine).insert(flat(s));
        auto audio = c.faint ? faintTone() : loudTone();
        // Counting from `before` limits the assertions to the request this row triggered.
        std::size_t before = http.count();

        if (c.utterance) {
            Probe::sendUtterance(*engine, audio, 0.0);
        } else {
            // Window requests read the audio buffer and go out on a regular tick, while utterances
            // hand the audio over directly.
            setAudio(audio);
            Probe::tick(*engine, WindowStep::regular);
        }

        ASSERT_EQ(http.count(), before + 1);
        const HttpRequest& r = http.request(before);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(headerNames(r), c.headerNames);
        EXPECT_EQ(FakeHttpClient::header(r, "Authorization"), c.authorization);
        auto context = FakeHttpClient::header(r, "X-Quelm-Context");
        EXPECT_EQ(context ? std::optional(decodedBase64(*context)) : std::nullopt, c.context);
        auto prior = FakeHttpClient::header(r, "X-Quelm-Prior");
        ASSERT_EQ(prior.has_value(), c.prior.has_value());
        if (prior) {
            EXPECT_EQ(json::parse(decodedBase64(*prior)), json::parse(*c.prior));
        }
        auto shown = FakeHttpClient::header(r, "X-Quelm-Shown");
        ASSERT_TRUE(shown);
        EXPECT_EQ(json::parse(decodedBase64(*shown)), json::parse(c.shown));
        EXPECT_EQ(FakeHttpClient::header(r, "Content-Type"), "audio/aac");
        EXPECT_EQ(r.timeoutSec, c.timeout);
        // The body is exactly the encoder's output for exactly the audio.
        ASSERT_FALSE(encoder->inputs.empty());
        EXPECT_EQ(encoder->inputs.back(), audio);
        // The fake encoder writes "AAC:" plus the input byte count, which ties the body to this
        // exact audio.
        EXPECT_EQ(r.body, "AAC:" + std::to_string(audio.size()));
    }
}

// Invalid UTF-8 in a caption must not break the header. The lone 0xC3 lead byte is expected to
// become the replacement character U+FFFD, while "(" and the other field pass through unchanged.
TEST_F(ListenTranslateRequest, ContextHeadersSurviveInvalidUtf8InCaptions) {
    running(windowProfile);
    setRecent({{"bad \xC3( text", "ok"}});
    setAudio(loudTone());
    Probe::tick(*engine, WindowStep::regular);
    ASSERT_EQ(http.count(), 1u);
    auto shown = FakeHttpClient::header(http.request(0), "X-Quelm-Shown");
    ASSERT_TRUE(shown);
    auto decoded = json::parse(decodedBase64(*shown));
    EXPECT_EQ(decoded[0]["src"], "bad \xEF\xBF\xBD( text");
    EXPECT_EQ(decoded[0]["dst"], "ok");
}

TEST_F(ListenTranslateRequest, SendsWavWhenThereIsNoAacBody) {
    // Covers both ways of having no AAC body: an encoder that fails and no encoder at all.
    for (bool withEncoder : {true, false}) {
        SCOPED_TRACE(withEncoder ? "the encoder fails" : "no encoder");
        make("https://svc.example/", withEncoder);
        encoder->fail = true;
        running(utteranceProfile);
        auto audio = loudTone(3.0);
        Probe::sendUtterance(*engine, audio, 0.0);
        const HttpRequest& r = http.request(http.count() - 1);
        EXPECT_EQ(FakeHttpClient::header(r, "Content-Type"), "audio/wav");
        // A WAV body is a 44-byte header followed by the raw samples. Its size is therefore the
        // audio size plus 44, and the bytes from offset 44 equal the audio.
        ASSERT_EQ(r.body.size(), audio.size() + 44);
        EXPECT_EQ(r.body.substr(0, 4), "RIFF");
        EXPECT_EQ(r.body.substr(8, 4), "WAVE");
        EXPECT_EQ(r.body.substr(44), audio);
    }
}

// Five ticks show the cap on concurrent window requests: two when the service has not judged or
// the audio is far, and one when judged and near. Answering the oldest request frees one slot, so
// the next tick sends once and the tick after is held again.
TEST_F(ListenTranslateRequest, TwoWindowsMayOverlapUntilTheServiceJudgesInNearMode) {
    struct Case {
        std::string name;
        bool judged;
        bool faint;
        std::size_t limit;
        std::string answer;  // keeps judgedByServer as it was
    };
    const Case cases[] = {
        {"near, not judged", false, false, 2, R"({"pairs":[]})"},
        {"near, judged", true, false, 1, R"({"judged":true,"pairs":[]})"},
        {"far, judged", true, true, 2, R"({"judged":true,"pairs":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make("https://svc.example/");
        running(windowProfile);
        Probe::judgedByServer(*engine) = c.judged;
        setAudio(c.faint ? faintTone() : loudTone());
        std::size_t before = http.count();

        for (int step = 0; step < 5; ++step) Probe::tick(*engine, WindowStep::regular);
        EXPECT_EQ(http.count() - before, c.limit);
        EXPECT_EQ(Probe::inFlight(*engine), static_cast<int>(c.limit));

        http.respond(before, ok(c.answer));
        // The answer is handled through the scheduler, so the in-flight count drops only after it
        // runs.
        scheduler.runUntilIdle();
        EXPECT_EQ(Probe::inFlight(*engine), static_cast<int>(c.limit) - 1);
        Probe::tick(*engine, WindowStep::regular);
        EXPECT_EQ(http.count() - before, c.limit + 1);
        Probe::tick(*engine, WindowStep::regular);
        EXPECT_EQ(http.count() - before, c.limit + 1);
    }
}

// Two regular ticks already reach the cap of two, yet the final tick still sends, leaving three in
// flight.
TEST_F(ListenTranslateRequest, TheFinalStepIgnoresTheInFlightLimit) {
    running(windowProfile);
    setAudio(loudTone());
    Probe::tick(*engine, WindowStep::regular);
    Probe::tick(*engine, WindowStep::regular);
    Probe::tick(*engine, WindowStep::final);
    EXPECT_EQ(http.count(), 3u);
    EXPECT_EQ(Probe::inFlight(*engine), 3);
}

TEST_F(ListenTranslateRequest, NumbersWindowRequestsAndSkipsGatedSteps) {
    running(windowProfile);
    setAudio(loudTone(0.5));  // 16000 bytes: too short to send
    Probe::tick(*engine, WindowStep::regular);
    setAudio(tone(2.0, 40));  // below the silence floor
    Probe::tick(*engine, WindowStep::regular);
    EXPECT_EQ(http.count(), 0u);
    // Gated steps neither send nor use up a sequence number.
    EXPECT_EQ(Probe::requestSequence(*engine), 0);
    EXPECT_EQ(Probe::inFlight(*engine), 0);

    setAudio(loudTone());
    Probe::tick(*engine, WindowStep::regular);
    Probe::tick(*engine, WindowStep::regular);
    EXPECT_EQ(http.count(), 2u);
    EXPECT_EQ(Probe::requestSequence(*engine), 2);
    // Utterance requests are not numbered.
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    EXPECT_EQ(Probe::requestSequence(*engine), 2);
}

// Before running(), neither a final tick nor an utterance sends anything. Once running, the first
// tick emits a single "working:on".
TEST_F(ListenTranslateRequest, StepDoesNothingWhileIdleAndReportsBusy) {
    setAudio(loudTone());
    Probe::tick(*engine, WindowStep::final);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    EXPECT_EQ(http.count(), 0u);
    EXPECT_EQ(Probe::inFlight(*engine), 0);

    running(windowProfile);
    Probe::tick(*engine, WindowStep::regular);
    EXPECT_EQ(eventsStartingWith("working:"), std::vector<std::string>{"working:on"});
}

TEST_F(ListenTranslateRequest, ANewRunReportsItsModeAfresh) {
    running(windowProfile);
    setAudio(faintTone());
    Probe::tick(*engine, WindowStep::regular);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:far"});
    // A new run with other languages must report far mode again, even though the previous run
    // already did. Events are cleared after the restart, so only the new report counts.
    engine->start(16000, "pt", "en");
    engine->setProfile(windowProfile);
    events.clear();
    setAudio(faintTone());
    Probe::tick(*engine, WindowStep::regular);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:far"});
    engine->stop();
}

// Two utterances report near mode once and are both in flight together.
TEST_F(ListenTranslateRequest, UtteranceRequestsReportNearModeOnce) {
    running(utteranceProfile);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:near"});
    EXPECT_EQ(Probe::inFlight(*engine), 2);
    EXPECT_EQ(http.count(), 2u);
}

// The engine is destroyed with a window and an utterance request pending. An error reply and a
// success reply then arrive, and the scheduler is drained and advanced 30 seconds, yet no event
// may surface.
TEST_F(ListenTranslateRequest, AnswersAfterTheEngineIsGoneAreDropped) {
    running(windowProfile);
    setAudio(loudTone());
    Probe::tick(*engine, WindowStep::regular);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    engine.reset();
    events.clear();
    http.respond(0, status(500));
    http.respond(1, ok(R"({"pairs":[{"src":"a","dst":"b"}]})"));
    scheduler.runUntilIdle();
    scheduler.advance(30.0);
    EXPECT_TRUE(events.empty());
}

// Fresh-audio profiles send the window the scheduler cut and remember it.
class FreshAudioRequest : public EngineFixture {
protected:
    Profile fresh() {
        Profile p = windowProfile;
        p.freshAudioOnly = true;
        return p;
    }
    // Two seconds of speech in the buffer, analysed; `speechEnd` is where the detector heard it end.
    void speechUpTo(std::int64_t speechEnd) {
        setAudio(loudTone());
        // The engine reads this state under its lock, so the test writes it under the same lock.
        std::lock_guard guard(Probe::lock(*engine));
        auto& a = Probe::audioRequests(*engine);
        a.samples = 32000;
        a.analyzedThrough = 32000;
        a.activity = speechEnd;
    }
};

// When sent, the window is recorded as pending with id 1 and end 32000. A 503 clears pending
// without success and leaves successfulActivity at 0. The next tick resends it as id 2, and on
// success successfulActivity becomes 32000, not the 30000 speech end.
TEST_F(FreshAudioRequest, RemembersTheWindowItSentAndItsOutcome) {
    running(fresh());
    speechUpTo(30000);
    Probe::tick(*engine, WindowStep::regular);
    ASSERT_EQ(http.count(), 1u);
    EXPECT_EQ(encoder->inputs.back(), loudTone());
    {
        std::lock_guard guard(Probe::lock(*engine));
        const auto& last = Probe::audioRequests(*engine).last;
        ASSERT_TRUE(last);
        EXPECT_EQ(last->id, 1);
        EXPECT_TRUE(last->pending);
        EXPECT_FALSE(last->success);
        EXPECT_EQ(last->window.end, 32000);
    }
    http.respond(0, status(503));
    scheduler.runUntilIdle();
    {
        std::lock_guard guard(Probe::lock(*engine));
        const auto& a = Probe::audioRequests(*engine);
        EXPECT_FALSE(a.last->pending);
        EXPECT_FALSE(a.last->success);
        EXPECT_EQ(a.successfulActivity, 0);
    }
    // The failed window is sent again, and this time it succeeds.
    Probe::tick(*engine, WindowStep::regular);
    ASSERT_EQ(http.count(), 2u);
    http.respond(1, ok(R"({"pairs":[]})"));
    scheduler.runUntilIdle();
    std::lock_guard guard(Probe::lock(*engine));
    const auto& a = Probe::audioRequests(*engine);
    EXPECT_EQ(a.last->id, 2);
    EXPECT_FALSE(a.last->pending);
    EXPECT_TRUE(a.last->success);
    EXPECT_EQ(a.successfulActivity, 32000);
}

// With analysed audio but no speech heard, a regular tick defers: the clock stands at 100, so the
// deadline becomes 101. A final tick sends nothing and sets no deadline, and a retry leaves an
// existing 100.5 deadline in place.
TEST_F(FreshAudioRequest, WithoutAWindowTheStepWaitsForSpeechUnlessFinalOrRetried) {
    struct Case {
        std::string name;
        WindowStep step;
        std::optional<double> before;
        std::optional<double> after;
    };
    const Case cases[] = {
        {"timer step", WindowStep::regular, std::nullopt, 101.0},
        {"final step", WindowStep::final, std::nullopt, std::nullopt},
        {"retry keeps the deadline", WindowStep::retry, 100.5, 100.5},
    };
    // Advanced once, before the loop; the 101 expectation relies on the clock staying at 100
    // across make().
    scheduler.advance(100.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make("https://svc.example/");
        running(fresh());
        speechUpTo(0);  // analysed, no speech heard
        Probe::deferredAudioTick(*engine) = c.before;
        Probe::tick(*engine, c.step);
        EXPECT_EQ(http.count(), 0u);
        EXPECT_EQ(Probe::deferredAudioTick(*engine), c.after);
    }
}

// Once speech yields a window, even a retry step sends it and clears the deferred deadline.
TEST_F(FreshAudioRequest, AStepPastTheWindowChoiceClearsTheDeadline) {
    running(fresh());
    speechUpTo(30000);
    Probe::deferredAudioTick(*engine) = 3.0;
    Probe::tick(*engine, WindowStep::retry);
    EXPECT_EQ(http.count(), 1u);
    EXPECT_FALSE(Probe::deferredAudioTick(*engine));
}
