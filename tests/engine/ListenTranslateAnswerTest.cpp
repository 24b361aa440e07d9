#include "tests/engine/WireTestSupport.h"

using namespace quelm;
using namespace quelm::wiretest;

namespace {

using Dropped = std::vector<std::pair<std::string, long long>>;

struct ParseCase {
    std::string name;
    std::string body;
    bool isObject;
    std::vector<Pair> pairs;
    Dropped dropped = {};
    bool judged = false;
    std::map<std::string, Verdict> verdicts = {};  // key built from the pair texts given here
    std::optional<std::string> error = std::nullopt;
};

std::string key(const std::string& src, const std::string& dst) { return flat(src) + "|" + flat(dst); }

std::vector<ParseCase> parseCases() {
    return {
        {"empty body", "", false, {}},
        {"not JSON", "<html>Bad gateway</html>", false, {}},
        {"truncated JSON", R"({"pairs":[{"src":"Hola","dst":"Hi"})", false, {}},
        {"an array", R"([{"src":"Hola","dst":"Hi"}])", false, {}},
        {"a string", R"("pairs")", false, {}},
        {"null", "null", false, {}},
        {"invalid UTF-8", "{\"pairs\":[{\"src\":\"\xC3(\",\"dst\":\"x\"}]}", false, {}},
        {"nesting far deeper than any answer", std::string(100000, '[') + std::string(100000, ']'), false, {}},
        {"an empty object", "{}", true, {}},
        {"pairs of the wrong type", R"({"pairs":{"src":"Hola","dst":"Hi"},"dropped":[1],"judged":1})", true, {}},
        {"pairs in order, unusable ones skipped",
         R"({"pairs":[{"src":"Uno.","dst":"One."},{"src":"Dos","dst":""},{"src":"","dst":"Two"},{"dst":"Three"},
            {"src":3,"dst":"Three"},{"src":"Cuatro","dst":null},"Cinco",null,[],{"src":"Seis","dst":"Six","extra":1}]})",
         true,
         {{"Uno.", "One.", std::nullopt}, {"Seis", "Six", std::nullopt}}},
        {"speaker only as an integer",
         R"({"pairs":[{"src":"a","dst":"A","speaker":2},{"src":"b","dst":"B","speaker":"2"},
            {"src":"c","dst":"C","speaker":2.5},{"src":"d","dst":"D","speaker":true},
            {"src":"e","dst":"E","speaker":99999999999},{"src":"f","dst":"F","speaker":0},
            {"src":"g","dst":"G","speaker":null}]})",
         true,
         {{"a", "A", 2},
          {"b", "B", std::nullopt},
          {"c", "C", std::nullopt},
          {"d", "D", std::nullopt},
          {"e", "E", std::nullopt},
          {"f", "F", 0},
          {"g", "G", std::nullopt}}},
        {"dropped counts by code",
         R"({"pairs":[],"dropped":{"fr":1,"es":2}})",
         true,
         {},
         {{"es", 2}, {"fr", 1}}},
        {"dropped with a value that is not a count", R"({"dropped":{"es":2,"fr":"1"}})", true, {}},
        {"error text", R"({"error":"slow down"})", true, {}, {}, false, {}, std::string("slow down")},
        {"error of another type", R"({"error":{"m":"x"}})", true, {}},
        {"verdicts when judged",
         R"({"judged":true,"pairs":[
            {"src":"Hola, Ana.","dst":"Hi, Ana.","verdict":{"v":"fresh"}},
            {"src":"Dos","dst":"Two","verdict":{"v":"duplicate"}},
            {"src":"Tres","dst":"Three","verdict":{"v":"continuation","src":"Tres y","dst":"Three and"}},
            {"src":"Cuatro","dst":"Four","verdict":{"v":"continuation","src":"Cuatro y"}},
            {"src":"Cinco","dst":"Five","verdict":{"v":"continuation","src":"","dst":"Five and"}},
            {"src":"Seis","dst":"Six","verdict":{"v":"maybe"}},
            {"src":"Siete","dst":"Seven","verdict":{"v":1}},
            {"src":"Ocho","dst":"Eight","verdict":"fresh"}]})",
         true,
         {{"Hola, Ana.", "Hi, Ana.", std::nullopt},
          {"Dos", "Two", std::nullopt},
          {"Tres", "Three", std::nullopt},
          {"Cuatro", "Four", std::nullopt},
          {"Cinco", "Five", std::nullopt},
          {"Seis", "Six", std::nullopt},
          {"Siete", "Seven", std::nullopt},
          {"Ocho", "Eight", std::nullopt}},
         {},
         true,
         {{key("Hola, Ana.", "Hi, Ana."), Verdict::fresh()},
          {key("Dos", "Two"), Verdict::duplicate()},
          {key("Tres", "Three"), Verdict::continuation("Tres y", "Three and", true)}}},
        {"the later verdict for the same texts wins",
         R"({"judged":true,"pairs":[{"src":"Hola.","dst":"Hi.","verdict":{"v":"fresh"}},
            {"src":"hola","dst":"HI","verdict":{"v":"duplicate"}}]})",
         true,
         {{"Hola.", "Hi.", std::nullopt}, {"hola", "HI", std::nullopt}},
         {},
         true,
         {{key("hola", "hi"), Verdict::duplicate()}}},
        {"verdicts ignored unless judged is true",
         R"({"judged":"true","pairs":[{"src":"Uno","dst":"One","verdict":{"v":"fresh"}}]})",
         true,
         {{"Uno", "One", std::nullopt}}},
    };
}

}  // namespace

TEST(ListenTranslateAnswerParser, ReadsEveryKeyWithItsDefault) {
    for (const auto& c : parseCases()) {
        SCOPED_TRACE(c.name);
        auto a = Probe::parseAnswer(c.body, true);
        EXPECT_EQ(a.isObject, c.isObject);
        EXPECT_EQ(a.pairs, c.pairs);
        EXPECT_EQ(a.dropped, c.dropped);
        EXPECT_EQ(a.judged, c.judged);
        EXPECT_EQ(a.verdicts, c.verdicts);
        EXPECT_EQ(a.error, c.error);
    }
}

TEST(ListenTranslateAnswerParser, UtteranceAnswersReadNoVerdicts) {
    auto a = Probe::parseAnswer(R"({"judged":true,"pairs":[{"src":"Uno","dst":"One","verdict":{"v":"fresh"}}]})",
                                false);
    EXPECT_EQ(a.pairs.size(), 1u);
    EXPECT_TRUE(a.verdicts.empty());
}

class ListenTranslateAnswer : public EngineFixture {
protected:
    // One answer to a window request of the current run, sent in near mode unless told.
    void windowAnswer(const HttpResponse& r, bool farAtSend = false,
                      std::optional<Probe::WindowRecord> window = std::nullopt, int sequence = 1) {
        Probe::inFlight(*engine) += 1;
        Probe::handleWindowResponse(*engine, Probe::generation(*engine), sequence, window, farAtSend, 0.0, r);
    }
    void utteranceAnswer(const HttpResponse& r, const std::vector<std::string>& prior = {}) {
        Probe::inFlight(*engine) += 1;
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
        auto health = eventsStartingWith("error:");
        auto service = eventsStartingWith("service:");
        EXPECT_EQ(health, (std::vector<std::string>{"error:service error 500", "error:service error 500"}));
        EXPECT_EQ(service, (std::vector<std::string>{"service:down", "service:up", "service:down", "service:up"}));
        EXPECT_EQ(Probe::consecServiceErrors(*engine), 0);
        EXPECT_FALSE(Probe::serviceDown(*engine));
        EXPECT_EQ(Probe::inFlight(*engine), 0);
    }
}

TEST_F(ListenTranslateAnswer, FailureMessages) {
    struct Case {
        std::string name;
        bool utterance;
        HttpResponse response;
        std::string message;
    };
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
    windowAnswer(ok("not json"));
    EXPECT_EQ(eventsStartingWith("noSpeech").size(), 1u);
    windowAnswer(ok(R"({"pairs":[{"src":"","dst":"Hi"}]})"));
    EXPECT_EQ(eventsStartingWith("noSpeech").size(), 2u);
    EXPECT_EQ(Probe::consecNothing(*engine), 3);

    windowAnswer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})"));
    EXPECT_EQ(Probe::consecNothing(*engine), 0);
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
    Probe::lastMode(*engine) = Mode::cantHear;
    Probe::consecEmpty(*engine) = 3;
    Probe::consecNothing(*engine) = 1;
    windowAnswer(ok(R"({"pairs":[]})"), true);
    EXPECT_EQ(Probe::consecEmpty(*engine), 4);
    EXPECT_EQ(Probe::consecNothing(*engine), 0);  // faint, not silent: no "no speech"
    EXPECT_TRUE(eventsStartingWith("mode:").empty());

    windowAnswer(ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})"), true);
    windowAnswer(ok(R"({"pairs":[{"src":"Adiós.","dst":"Bye."}]})"), true);
    EXPECT_EQ(Probe::consecEmpty(*engine), 0);
    EXPECT_EQ(eventsStartingWith("mode:"), std::vector<std::string>{"mode:far"});
    EXPECT_EQ(Probe::lastMode(*engine), Mode::far);

    // A near-mode answer leaves the far-mode count alone.
    Probe::consecEmpty(*engine) = 2;
    windowAnswer(ok(R"({"pairs":[]})"), false);
    EXPECT_EQ(Probe::consecEmpty(*engine), 2);
    EXPECT_TRUE(eventsStartingWith("noSpeech").empty());
}

TEST_F(ListenTranslateAnswer, OnlyParsedWindowAnswersChangeTheServiceJudgement) {
    running(windowProfile);
    windowAnswer(ok(R"({"judged":true,"pairs":[{"src":"Uno","dst":"One","verdict":{"v":"duplicate"}}]})"));
    EXPECT_TRUE(Probe::judgedByServer(*engine));
    EXPECT_EQ(Probe::serverVerdicts(*engine).size(), 1u);

    windowAnswer(ok("garbage"));
    windowAnswer(status(500, R"({"judged":false})"));
    EXPECT_TRUE(Probe::judgedByServer(*engine));
    EXPECT_EQ(Probe::serverVerdicts(*engine).size(), 1u);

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
    Probe::inFlight(*engine) = 1;
    Probe::consecServiceErrors(*engine) = 1;
    Probe::handleWindowResponse(*engine, 0, 1, std::nullopt, false, 0.0, status(500));
    Probe::handleWindowResponse(*engine, 0, 1, std::nullopt, false, 0.0, ok(R"({"pairs":[]})"));
    Probe::handleUtteranceResponse(*engine, 0, 0, std::vector<std::string>{}, status(500));
    EXPECT_EQ(Probe::inFlight(*engine), 1);
    EXPECT_EQ(Probe::consecServiceErrors(*engine), 1);
    EXPECT_EQ(Probe::consecNothing(*engine), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(ListenTranslateAnswer, AnswersAfterStopOnlyUpdateTheBusyState) {
    running(windowProfile);
    setAudio(loudTone());
    Probe::tick(*engine, false, false);
    Probe::sendUtterance(*engine, loudTone(), 0.0);
    EXPECT_EQ(eventsStartingWith("working:"), std::vector<std::string>{"working:on"});
    Probe::running(*engine) = false;
    events.clear();

    http.respond(0, status(500));
    http.respond(1, ok(R"({"pairs":[{"src":"Hola.","dst":"Hello."}],"dropped":{"es":1}})"));
    scheduler.runUntilIdle();
    settle();
    EXPECT_EQ(Probe::inFlight(*engine), 0);
    EXPECT_EQ(events, std::vector<std::string>{"working:off"});
    EXPECT_EQ(Probe::consecServiceErrors(*engine), 0);
    EXPECT_TRUE(Probe::recent(*engine).empty());
}

TEST_F(ListenTranslateAnswer, TheLastAnswerCompletesAPendingFinish) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "answered");
        make("https://svc.example/");
        running(utteranceProfile);
        int done = 0;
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
    windowAnswer(ok(R"({"pairs":[]})"), false, Probe::WindowRecord{0, 400000, 0, std::nullopt}, 5);
    ASSERT_EQ(Probe::completedWindows(*engine).size(), 1u);

    // Request 4 covers [16000, 320000): inside request 5's range, answered already.
    windowAnswer(ok(pair), false, Probe::WindowRecord{16000, 320000, 0, std::nullopt}, 4);
    settle();
    EXPECT_EQ(Probe::completedWindows(*engine).size(), 1u);
    EXPECT_TRUE(eventsStartingWith("pair:").empty());
    EXPECT_EQ(Probe::inFlight(*engine), 0);

    // Reaching past it, the same answer is applied.
    windowAnswer(ok(pair), false, Probe::WindowRecord{16000, 420000, 0, std::nullopt}, 4);
    settle();
    EXPECT_EQ(Probe::completedWindows(*engine).size(), 2u);
    EXPECT_EQ(eventsStartingWith("pair:"), std::vector<std::string>{"pair:Buenos días.|Good morning.|-"});
}

TEST_F(ListenTranslateAnswer, KeepsTheLastEightAnsweredWindows) {
    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    running(fresh);
    for (int id = 1; id <= 10; ++id)
        windowAnswer(ok(R"({"pairs":[]})"), false, Probe::WindowRecord{id * 1000, id * 1000 + 500, 0, std::nullopt},
                     id);
    const auto& done = Probe::completedWindows(*engine);
    ASSERT_EQ(done.size(), 8u);
    EXPECT_EQ(done.front().id, 3);
    EXPECT_EQ(done.back().id, 10);
    EXPECT_EQ(done.back().start, 10000);
}

TEST_F(ListenTranslateAnswer, UtteranceAnswerShowsOnlyPairsItWasNotGivenAsContext) {
    running(utteranceProfile);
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
    const auto& recent = Probe::recent(*engine);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].src, "Está cerca.");
    EXPECT_EQ(recent[1].toks, tokens("Está cerca."));
    EXPECT_EQ(recent[2].dst, "Thanks.");
}

TEST_F(ListenTranslateAnswer, UtterancePairsAreSplitIntoSettledLinesWithTheirSpeaker) {
    running(utteranceProfile);
    utteranceAnswer(ok(R"({"pairs":[{"src":"Hola. ¿Qué tal?","dst":"Hi. How are you?","speaker":1}]})"));
    settle();
    EXPECT_EQ(eventsStartingWith("pair:"),
              (std::vector<std::string>{"pair:Hola.|Hi.|1", "pair:¿Qué tal?|How are you?|1"}));
    EXPECT_EQ(Probe::recent(*engine).size(), 1u);
}

TEST_F(ListenTranslateAnswer, UtteranceAnswersKeepTheNewestFifteenLines) {
    running(utteranceProfile);
    std::string body = R"({"pairs":[)";
    for (int i = 1; i <= 20; ++i)
        body += (i > 1 ? "," : "") + std::string(R"({"src":"frase )") + std::to_string(i) + R"(","dst":"x"})";
    body += "]}";
    utteranceAnswer(ok(body));
    const auto& recent = Probe::recent(*engine);
    ASSERT_EQ(recent.size(), 15u);
    EXPECT_EQ(recent.front().src, "frase 6");
    EXPECT_EQ(recent.back().src, "frase 20");
}
