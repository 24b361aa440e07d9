/*
 * Calls the engine's window and utterance answer handlers directly through Probe and checks the
 * events it emits and the state it keeps. The fixture's helpers raise the in-flight count before
 * each call and pass the current run's generation, so each answer is handled as belonging to the
 * running session. The tests cover error and outage reporting, failure messages, no-speech and
 * other-language reports, far mode, and the service's judgement. They also cover answers from
 * earlier runs or after a stop, finishing, superseded and kept windows, and how utterance pairs
 * are filtered, split and kept.
 */
#include "tests/engine/WireTestSupport.h"

using namespace quelm;
using namespace quelm::wiretest;

class ListenTranslateAnswer : public EngineFixture {
protected:
    // One answer to a window request of the current run, sent in near mode unless told.
    void windowAnswer(const HttpResponse& r, bool farAtSend = false,
                      std::optional<Probe::WindowRecord> window = std::nullopt, int sequence = 1) {
        // The handler lowers the in-flight count on each answer, so raising it first keeps it
        // balanced; after a series of answers it must be back at 0.
        Probe::inFlight(*engine) += 1;
        // Passing the current generation keeps the answer from being dropped as one of an earlier
        // run.
        Probe::handleWindowResponse(*engine, Probe::generation(*engine), sequence, window, farAtSend, 0.0, r);
    }
    void utteranceAnswer(const HttpResponse& r, const std::vector<std::string>& prior = {}) {
        Probe::inFlight(*engine) += 1;
        // prior holds the source lines given as context with the request.
        Probe::handleUtteranceResponse(*engine, Probe::generation(*engine), 0, prior, r);
    }
    // Lets the display queue release everything.
    void settle() { scheduler.advance(30.0); }
};

TEST_F(ListenTranslateAnswer, SecondFailureInARowDeclaresTheServiceDownUntilASuccess) {
    for (bool utterance : {false, true}) {
        SCOPED_TRACE(utterance ? "utterance" : "window");
        make("https://svc.example/");
        running(utterance ? utteranceProfile : windowProfile);
        events.clear();
        auto answer = [&](const HttpResponse& r) { utterance ? utteranceAnswer(r) : windowAnswer(r); };
        answer(status(500));
        answer(status(500));
        answer(status(500));
        answer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})"));
        answer(status(500));
        answer(transport("The request timed out."));
        answer(ok("{}"));
        // Only the first failure of a streak gives an error event; the second gives service:down
        // instead, and a third while down gives nothing. So 500, 500, 500, a pair, 500, a
        // transport error and {} give two errors and down, up, down, up: a transport error counts
        // as a failure, and even an empty object counts as a success.
        auto health = eventsStartingWith("error:");
        auto service = eventsStartingWith("service:");
        EXPECT_EQ(health, (std::vector<std::string>{"error:service error 500", "error:service error 500"}));
        EXPECT_EQ(service, (std::vector<std::string>{"service:down", "service:up", "service:down", "service:up"}));
        EXPECT_EQ(Probe::inFlight(*engine), 0);
        // The answer started the count again: one failure is an error, not an outage.
        answer(status(500));
        EXPECT_EQ(eventsStartingWith("error:").size(), 3u);
        EXPECT_EQ(eventsStartingWith("service:").size(), 4u);
    }
}

TEST_F(ListenTranslateAnswer, ANewRunForgetsThatTheServiceWasDown) {
    running(windowProfile);
    windowAnswer(status(500));
    windowAnswer(status(500));
    EXPECT_EQ(eventsStartingWith("service:"), std::vector<std::string>{"service:down"});
    // Starting again resets the failure streak, so the next 503 is a first failure and gives only
    // an error.
    engine->start(48000, "es", "en");
    events.clear();
    windowAnswer(status(503));
    EXPECT_EQ(events, (std::vector<std::string>{"error:service error 503"}));
}

TEST_F(ListenTranslateAnswer, FailureMessages) {
    struct Case {
        std::string name;
        bool utterance;
        HttpResponse response;
        std::string message;
    };
    // A reason is used only in window mode and only from a JSON object whose error field is a
    // non-empty string, shown as reason (status). Every other failure shows service error and the
    // status, and a transport error shows its own message.
    const Case cases[] = {
        {"status only", false, status(503), "service error 503"},
        {"reason from the service", false, status(429, R"({"error":"slow down"})"), "slow down (429)"},
        {"utterance mode ignores the reason", true, status(429, R"({"error":"slow down"})"), "service error 429"},
        {"reason that is not text", false, status(429, R"({"error":42})"), "service error 429"},
        {"empty reason", false, status(429, R"({"error":""})"), "service error 429"},
        {"reason in an array", false, status(500, R"([{"error":"x"}])"), "service error 500"},
        {"not JSON", false, status(502, "<html>Bad gateway</html>"), "service error 502"},
        {"redirect", false, status(302), "service error 302"},
        {"transport error", false, transport("Could not connect to the server."),
         "Could not connect to the server."},
        {"transport error, utterance", true, transport("The request timed out."), "The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make("https://svc.example/");
        running(c.utterance ? utteranceProfile : windowProfile);
        events.clear();
        c.utterance ? utteranceAnswer(c.response) : windowAnswer(c.response);
        EXPECT_EQ(eventsStartingWith("error:"), std::vector<std::string>{"error:" + c.message});
    }
}

TEST_F(ListenTranslateAnswer, EmptyAnswersInARowMeanNoSpeech) {
    running(windowProfile);
    // Malformed bodies count as answers with nothing in them.
    windowAnswer(ok(R"({"pairs":[]})"));
    EXPECT_TRUE(eventsStartingWith("noSpeech").empty());
    // The second empty answer in a row is the first to report no speech, and each further one
    // reports again.
    windowAnswer(ok("not json"));
    EXPECT_EQ(eventsStartingWith("noSpeech").size(), 1u);
    // A pair whose source is empty counts as nothing.
    windowAnswer(ok(R"({"pairs":[{"src":"","dst":"Hi"}]})"));
    EXPECT_EQ(eventsStartingWith("noSpeech").size(), 2u);
    EXPECT_EQ(Probe::consecNothing(*engine), 3);

    windowAnswer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})"));
    EXPECT_EQ(Probe::consecNothing(*engine), 0);
    // After a real pair reset the count, one empty answer is only the first in a row again.
    windowAnswer(ok(""));
    EXPECT_EQ(eventsStartingWith("noSpeech").size(), 2u);
}

TEST_F(ListenTranslateAnswer, AnotherLanguageIsReportedByItsLargestCount) {
    struct Case {
        std::string dropped;
        std::string code;
    };
    const Case cases[] = {
        {R"({"es":2,"fr":1})", "es"},
        {R"({"fr":1,"es":2})", "es"},
        {R"({"fr":3,"es":3})", "es"},  // a tie goes to the first code in key order
        {R"({"de":0})", "de"},
    };
    for (bool utterance : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dropped + (utterance ? " utterance" : " window"));
            make("https://svc.example/");
            running(utterance ? utteranceProfile : windowProfile);
            // Set so that an empty answer would otherwise report no speech; the other-language
            // report takes its place.
            Probe::consecNothing(*engine) = 1;
            events.clear();
            auto body = R"({"pairs":[],"dropped":)" + c.dropped + "}";
            utterance ? utteranceAnswer(ok(body)) : windowAnswer(ok(body));
            EXPECT_EQ(eventsStartingWith("heardOther:"), std::vector<std::string>{"heardOther:" + c.code});
            EXPECT_TRUE(eventsStartingWith("noSpeech").empty());
            if (!utterance) {
                EXPECT_EQ(Probe::consecNothing(*engine), 0);
            }
        }
    }
}

TEST_F(ListenTranslateAnswer, DroppedSpeechBesidePairsIsNotReported) {
    running(windowProfile);
    windowAnswer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}],"dropped":{"es":2}})"));
    EXPECT_TRUE(eventsStartingWith("heardOther:").empty());
}

TEST_F(ListenTranslateAnswer, UtteranceModeNeverReportsNoSpeech) {
    running(utteranceProfile);
    for (int i = 0; i < 4; ++i) utteranceAnswer(ok(R"({"pairs":[]})"));
    EXPECT_TRUE(eventsStartingWith("noSpeech").empty());
    EXPECT_EQ(Probe::consecNothing(*engine), 0);
}

TEST_F(ListenTranslateAnswer, FarModeAnswersCountEmptiesAndReportFarOnContent) {
    running(windowProfile);
    Probe::consecNothing(*engine) = 1;
    windowAnswer(ok(R"({"pairs":[]})"), true);
    EXPECT_EQ(Probe::consecNothing(*engine), 0);  // faint, not silent: no "no speech"
    EXPECT_TRUE(eventsStartingWith("mode:").empty());

    // The first far answer with content reports nothing; far mode is reported after the second.
    windowAnswer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})"), true);
    windowAnswer(ok(R"({"pairs":[{"src":"Adiós.","dst":"Bye."}]})"), true);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:far"});

    // A near-mode answer is no far-mode answer.
    windowAnswer(ok(R"({"pairs":[]})"), false);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:far"});
    // That empty answer is the first nothing after content, so there is no no-speech report
    // either.
    EXPECT_TRUE(eventsStartingWith("noSpeech").empty());
}

TEST_F(ListenTranslateAnswer, OnlyParsedWindowAnswersChangeTheServiceJudgement) {
    running(windowProfile);
    windowAnswer(ok(R"({"judged":true,"pairs":[{"src":"Uno","dst":"One","verdict":{"v":"duplicate"}}]})"));
    EXPECT_TRUE(Probe::judgedByServer(*engine));
    EXPECT_EQ(Probe::serverVerdicts(*engine).size(), 1u);

    // Neither an unparsable body nor a failed answer touches the flag or the verdicts, even one
    // carrying judged false.
    windowAnswer(ok("garbage"));
    windowAnswer(status(500, R"({"judged":false})"));
    EXPECT_TRUE(Probe::judgedByServer(*engine));
    EXPECT_EQ(Probe::serverVerdicts(*engine).size(), 1u);

    // A parsed answer with no judged field clears the flag and the verdicts.
    windowAnswer(ok(R"({"pairs":[]})"));
    EXPECT_FALSE(Probe::judgedByServer(*engine));
    EXPECT_TRUE(Probe::serverVerdicts(*engine).empty());

    // Utterance answers never change it.
    Probe::judgedByServer(*engine) = true;
    utteranceAnswer(ok(R"({"judged":false,"pairs":[]})"));
    EXPECT_TRUE(Probe::judgedByServer(*engine));
}

TEST_F(ListenTranslateAnswer, AnswersOfAnEarlierRunAreIgnoredCompletely) {
    running(windowProfile);
    windowAnswer(status(500));  // one failure of this run
    events.clear();
    // Set to 1 so the checks below show that stale answers do not lower it.
    Probe::inFlight(*engine) = 1;
    // Generation 0 is not the current run's, so these three answers change nothing and emit no
    // event.
    Probe::handleWindowResponse(*engine, 0, 1, std::nullopt, false, 0.0, status(500));
    Probe::handleWindowResponse(*engine, 0, 1, std::nullopt, false, 0.0, ok(R"({"pairs":[]})"));
    Probe::handleUtteranceResponse(*engine, 0, 0, std::vector<std::string>{}, status(500));
    EXPECT_EQ(Probe::inFlight(*engine), 1);
    EXPECT_EQ(Probe::consecNothing(*engine), 0);
    EXPECT_TRUE(events.empty());
    // The failures of the earlier run did not count: the next one of this run is the second.
    Probe::inFlight(*engine) = 0;
    windowAnswer(status(500));
    EXPECT_EQ(eventsStartingWith("service:"), std::vector<std::string>{"service:down"});
}

TEST_F(ListenTranslateAnswer, AnswersAfterStopOnlyUpdateTheBusyState) {
    running(windowProfile);
    setAudio(loudTone());
    // The tick sends a window request and sendUtterance an utterance request, HTTP calls 0 and 1.
    Probe::tick(*engine, WindowStep::regular);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    EXPECT_EQ(eventsStartingWith("working:"), std::vector<std::string>{"working:on"});
    // Only the flag is cleared, so both requests are still in flight, as after a stop.
    Probe::running(*engine) = false;
    events.clear();

    http.respond(0, status(500));
    http.respond(1, ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}],"dropped":{"es":1}})"));
    scheduler.runUntilIdle();
    settle();
    EXPECT_EQ(Probe::inFlight(*engine), 0);
    // Neither the failure, the pair nor the dropped count is reported; only the busy state turns
    // off once both are answered.
    EXPECT_EQ(events, std::vector<std::string>{"working:off"});
    // The failure after the stop did not count towards an outage.
    Probe::running(*engine) = true;
    windowAnswer(status(500));
    EXPECT_EQ(eventsStartingWith("error:"), std::vector<std::string>{"error:service error 500"});
    // The pair answered after the stop was not kept either.
    EXPECT_TRUE(Probe::recent(*engine).empty());
}

TEST_F(ListenTranslateAnswer, TheLastAnswerCompletesAPendingFinish) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "answered");
        make("https://svc.example/");
        running(utteranceProfile);
        int done = 0;
        // With two answers outstanding, the first lowers the count to 1, and the second, failed or
        // not, completes the finish once and ends the run. The generation 1 passed below must be
        // that of the run started by running.
        Probe::inFlight(*engine) = 2;
        Probe::finishing(*engine) = true;
        Probe::finishDone(*engine) = [&done] { ++done; };
        const auto last = failed ? status(500) : ok(R"({"pairs":[]})");
        Probe::handleUtteranceResponse(*engine, 1, 0, std::vector<std::string>{}, ok(R"({"pairs":[]})"));
        EXPECT_EQ(done, 0);
        Probe::handleUtteranceResponse(*engine, 1, 0, std::vector<std::string>{}, last);
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(engine->isFinishing());
        EXPECT_FALSE(engine->isRunning());
    }
}

TEST_F(ListenTranslateAnswer, AFinishWaitingForTheDetectorIsNotCompletedByAnAnswer) {
    running(windowProfile);
    int done = 0;
    Probe::finishing(*engine) = true;
    // Pending analysis keeps the finish open even though no request is left in flight.
    Probe::finishingAnalysis(*engine) = true;
    Probe::finishDone(*engine) = [&done] { ++done; };
    windowAnswer(ok(R"({"pairs":[]})"));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(engine->isFinishing());
}

TEST_F(ListenTranslateAnswer, AWindowInsideANewerAnsweredWindowIsSuperseded) {
    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    running(fresh);
    const std::string pair = R"({"pairs":[{"src":"Buenos días.","dst":"Good morning."}]})";
    // Request 5 spans samples 0 to 400000 and is answered first.
    windowAnswer(ok(R"({"pairs":[]})"), false, Probe::WindowRecord{0, 400000, 0, std::nullopt}, 5);
    ASSERT_EQ(Probe::completedWindows(*engine).size(), 1u);

    // Request 4 covers [16000, 320000): inside request 5's range, answered already.
    windowAnswer(ok(pair), false, Probe::WindowRecord{16000, 320000, 0, std::nullopt}, 4);
    settle();
    // The older answer adds no window and shows no pair, but still lowers the in-flight count to
    // 0.
    EXPECT_EQ(Probe::completedWindows(*engine).size(), 1u);
    EXPECT_TRUE(eventsStartingWith("pair:").empty());
    EXPECT_EQ(Probe::inFlight(*engine), 0);

    // Reaching past it, the same answer is applied.
    windowAnswer(ok(pair), false, Probe::WindowRecord{16000, 420000, 0, std::nullopt}, 4);
    settle();
    EXPECT_EQ(Probe::completedWindows(*engine).size(), 2u);
    // The pair carries no speaker, shown as "-".
    EXPECT_EQ(eventsStartingWith("pair:"), std::vector<std::string>{"pair:Buenos días.|Good morning.|-"});
}

TEST_F(ListenTranslateAnswer, KeepsTheLastEightAnsweredWindows) {
    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    running(fresh);
    // Ten answers with ids 1 to 10, each starting at id × 1000.
    for (int id = 1; id <= 10; ++id)
        windowAnswer(ok(R"({"pairs":[]})"), false, Probe::WindowRecord{id * 1000, id * 1000 + 500, 0, std::nullopt},
                     id);
    const auto& done = Probe::completedWindows(*engine);
    // The two oldest, 1 and 2, are dropped, and the newest, 10, starts at 10 × 1000.
    ASSERT_EQ(done.size(), 8u);
    EXPECT_EQ(done.front().id, 3);
    EXPECT_EQ(done.back().id, 10);
    EXPECT_EQ(done.back().start, 10000);
}

TEST_F(ListenTranslateAnswer, UtteranceAnswerShowsOnlyPairsItWasNotGivenAsContext) {
    running(utteranceProfile);
    // recent holds one earlier line, and the same source is passed as prior context below.
    setRecent({{"¿Dónde está la estación?", "Where is the station?"}});
    utteranceAnswer(ok(R"({"pairs":[
        {"src":"Dónde Está La Estación...","dst":"Where is the station"},
        {"src":"Está cerca.","dst":"It is close.","speaker":2},
        {"src":"Gracias.","dst":"Thanks."}]})"),
                    {"¿Dónde está la estación?"});
    // The first new line is released at once, the next at the display pace.
    EXPECT_EQ(eventsStartingWith("pair:"), std::vector<std::string>{"pair:Está cerca.|It is close.|2"});
    settle();
    EXPECT_EQ(eventsStartingWith("pair:"),
              (std::vector<std::string>{"pair:Está cerca.|It is close.|2", "pair:Gracias.|Thanks.|-"}));
    // The first pair differs from the context line only in case and punctuation and is neither
    // shown nor kept: recent is the old line plus the two new ones.
    const auto& recent = Probe::recent(*engine);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].src, "Está cerca.");
    // Each kept line also stores the tokens of its source.
    EXPECT_EQ(recent[1].toks, tokens("Está cerca."));
    EXPECT_EQ(recent[2].dst, "Thanks.");
}

TEST_F(ListenTranslateAnswer, UtterancePairsAreSplitIntoSettledLinesWithTheirSpeaker) {
    running(utteranceProfile);
    utteranceAnswer(ok(R"({"pairs":[{"src":"Hola. ¿Qué tal?","dst":"Hi. How are you?","speaker":1}]})"));
    settle();
    // Two sentences on each side become two lines, both with speaker 1.
    EXPECT_EQ(eventsStartingWith("pair:"),
              (std::vector<std::string>{"pair:Hola.|Hi.|1", "pair:¿Qué tal?|How are you?|1"}));
    // recent keeps the answer's pair as one entry.
    EXPECT_EQ(Probe::recent(*engine).size(), 1u);
}

TEST_F(ListenTranslateAnswer, UtteranceAnswersKeepTheNewestFifteenLines) {
    running(utteranceProfile);
    std::string body = R"({"pairs":[)";
    // Builds 20 pairs, "frase 1" to "frase 20", all with the same translation.
    for (int i = 1; i <= 20; ++i)
        body += (i > 1 ? "," : "") + std::string(R"({"src":"frase )") + std::to_string(i) + R"(","dst":"x"})";
    body += "]}";
    utteranceAnswer(ok(body));
    const auto& recent = Probe::recent(*engine);
    ASSERT_EQ(recent.size(), 15u);
    // 20 lines leave the newest 15, 6 to 20.
    EXPECT_EQ(recent.front().src, "frase 6");
    EXPECT_EQ(recent.back().src, "frase 20");
}
