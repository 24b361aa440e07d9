/*
 * Speaks scripted scenarios and replays them through the replay harness against the simulated
 * translation service, then checks the JSON events and fidelity figures it reports. replayScenario
 * runs one replay, turns each standard-output line into a JSON event and keeps the standard-error
 * summary; Replayed::of then picks events by name in output order. Each scenario line holds the
 * pause before the sentence, the speaker, the English text and its Portuguese translation. Faults
 * and outages reach the simulated service as JSON options. The last two tests use a synthetic
 * recording and a scripted service file, so they need no speech synthesis.
 */
#include "tools/replay/Replay.h"
#include "engine/TextMeasures.h"
#include "tests/tools/SimSignals.h"
#include "tests/tools/SpokenScenario.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace quelm;
using namespace quelm::replay;
using quelm::test::haveEspeak;
using quelm::test::speak;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Ten seconds of silence first: utterance cuts judge loudness against the last
// ten seconds, so speech is measured after the run has settled.
const std::string kDialogue =
    "10.0\t1\tGood morning, thanks for joining the call so early.\tBom dia, obrigado por entrar na chamada tão cedo.\n"
    "0.6\t2\tNo problem, I wanted to hear about the harbour project.\tSem problema, eu queria saber do projeto do porto.\n"
    "0.5\t1\tWe finished the survey of the northern pier last week.\tTerminamos o levantamento do píer norte na semana passada.\n"
    "0.7\t2\tDid the divers find any damage under the water line?\tOs mergulhadores encontraram algum dano abaixo da linha da água?\n"
    "0.6\t1\tSome of the wooden posts are rotten and must be replaced.\tAlgumas estacas de madeira estão podres e precisam ser trocadas.\n"
    "0.5\t2\tHow long will the repairs take, in your opinion?\tQuanto tempo vão levar os reparos, na sua opinião?\n"
    "0.8\t1\tAbout three months, if the weather stays calm.\tCerca de três meses, se o tempo continuar calmo.\n"
    "0.6\t2\tThat is longer than the council expected.\tIsso é mais do que a câmara esperava.\n";

// Sentences follow each other after only 0.15 s, against 0.5 to 0.8 s in the dialogue, and one
// speaker talks throughout.
const std::string kMonologue =
    "2.0\t1\tThe history of the old lighthouse begins more than two hundred years ago.\tA história do velho farol começa há mais de duzentos anos.\n"
    "0.15\t1\tFishermen from the village asked the king for a light on the rocks.\tPescadores da vila pediram ao rei uma luz sobre as rochas.\n"
    "0.15\t1\tMany boats had been lost there during the long winter nights.\tMuitos barcos tinham se perdido ali durante as longas noites de inverno.\n"
    "0.15\t1\tThe first tower was built of wood and burned whale oil.\tA primeira torre foi construída de madeira e queimava óleo de baleia.\n"
    "0.15\t1\tIt caught fire twice before anyone thought of using stone.\tEla pegou fogo duas vezes antes que alguém pensasse em usar pedra.\n"
    "0.15\t1\tThe stone tower that stands today was finished in eighteen twenty.\tA torre de pedra que existe hoje foi terminada em mil oitocentos e vinte.\n"
    "0.15\t1\tIts keeper lived at the top with his wife and four children.\tO faroleiro morava no alto com a esposa e quatro filhos.\n"
    "0.15\t1\tEvery evening he climbed one hundred and twelve steps to light the lamp.\tToda noite ele subia cento e doze degraus para acender a lâmpada.\n"
    "0.15\t1\tIn storms he stayed awake until morning to keep the flame alive.\tNas tempestades ele ficava acordado até de manhã para manter a chama acesa.\n"
    "0.15\t1\tLater the oil lamp was replaced by a great glass lens from France.\tMais tarde a lâmpada a óleo foi trocada por uma grande lente de vidro da França.\n";

// status holds what runReplay returned, where 0 is a completed run. events keeps the output order,
// which the ordering checks rely on.
struct Replayed {
    int status = -1;
    std::vector<json> events;
    ReplayReport report;
    std::string summaryLine;

    // The events whose event field equals name, in output order; a name that never occurs gives an
    // empty list.
    std::vector<json> of(const std::string& name) const {
        std::vector<json> out;
        for (const auto& e : events)
            if (e["event"] == name) out.push_back(e);
        return out;
    }
};

// simOptions is JSON for the simulated service, such as faults or outages; fresh is passed through
// unchanged.
Replayed replayScenario(const std::string& audio, bool utterance, std::optional<std::string> simOptions = std::nullopt,
                        bool fresh = false) {
    ReplayOptions o;
    o.fresh = fresh;
    o.audio = audio;
    o.utterance = utterance;
    o.source = "en";
    o.target = "pt";
    // The timeline written beside the audio is the simulated service's script: for x.wav it reads
    // x.timeline.json.
    o.serviceTarget = fs::path(audio).replace_extension(".timeline.json").string();
    o.simOptions = std::move(simOptions);
    o.summary = true;
    std::ostringstream out, err;
    Replayed run;
    run.status = runReplay(o, out, err, &run.report);
    // The whole of standard error is kept, so failures can print the harness's summary.
    run.summaryLine = err.str();
    std::istringstream lines(out.str());
    // Each standard-output line must be one JSON object; json::parse throws on any other line,
    // which fails the test.
    for (std::string line; std::getline(lines, line);) run.events.push_back(json::parse(line));
    return run;
}

// The reference sentences. On a failed load the error is recorded and an empty list is returned,
// so callers' searches find nothing.
std::vector<sim::TimelineEntry> timelineOf(const std::string& audio) {
    std::string error;
    auto t = sim::Timeline::load(fs::path(audio).replace_extension(".timeline.json").string(), error);
    EXPECT_TRUE(t) << error;
    return t ? t->entries : std::vector<sim::TimelineEntry>{};
}

}  // namespace

// Utterance mode on the dialogue must show every sentence, repeat no word, keep spoken order and
// raise no error event.
TEST(ReplayEndToEnd, UtteranceModeShowsEveryDialogueLineOnceWithItsSpeaker) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenario";
    const std::string audio = speak("dialogue", kDialogue);
    const Replayed run = replayScenario(audio, true);
    ASSERT_EQ(run.status, 0) << run.summaryLine;
    ASSERT_TRUE(run.report.fidelity);
    const auto& f = *run.report.fidelity;
    EXPECT_EQ(f.entriesShown, f.entries) << run.summaryLine;
    EXPECT_EQ(f.duplicateWords, 0) << run.summaryLine;
    EXPECT_EQ(f.orderErrors, 0);
    EXPECT_TRUE(run.of("error").empty());
    // Every line carries the speaker of the sentence it comes from.
    const auto entries = timelineOf(audio);
    // A shown line may be only part of a sentence, so its flat form is matched as a substring of a
    // timeline sentence's flat form. The first sentence that matches supplies the expected
    // speaker.
    for (const auto& pair : run.of("pair")) {
        const std::string shown = flat(pair["src"].get<std::string>());
        auto from = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return flat(e.src).find(shown) != std::string::npos; });
        ASSERT_NE(from, entries.end()) << pair.dump();
        EXPECT_EQ(pair["spk"], *from->speaker) << pair.dump();
    }
    for (const auto& r : run.of("request")) EXPECT_EQ(r["kind"], "utterance");
}

TEST(ReplayEndToEnd, WindowModeShowsNoRepeatedLine) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenario";
    struct Case {
        const char* what;
        std::string audio;
        std::optional<std::string> options;
        bool fresh = false;
    };
    // The monologue is replayed as is and with the service judging against shown lines. The
    // fresh-window case is added only when the replay has a speech detector.
    std::vector<Case> cases = {
        {"dialogue", speak("dialogue", kDialogue), std::nullopt},
        {"monologue", speak("monologue", kMonologue), std::nullopt},
        {"monologue, service judges", speak("monologue", kMonologue), R"({"judged":true})"},
    };
    if (replayHasSpeechDetector())
        cases.push_back({"dialogue, fresh speech windows", speak("dialogue", kDialogue), std::nullopt, true});
    for (const auto& c : cases) {
        const Replayed run = replayScenario(c.audio, false, c.options, c.fresh);
        ASSERT_EQ(run.status, 0) << c.what << run.summaryLine;
        // Counts each flat source text, so a second sighting of the same line fails the case.
        std::map<std::string, int> seen;
        for (const auto& pair : run.of("pair")) {
            const std::string key = flat(pair["src"].get<std::string>());
            EXPECT_EQ(++seen[key], 1) << c.what << ": repeated " << pair.dump();
        }
        const auto& f = *run.report.fidelity;
        // At least 98 % recall and spoken order in every case; duplicate words are checked only in
        // the judged case.
        EXPECT_GE(f.recall, 0.98) << c.what << run.summaryLine;
        EXPECT_EQ(f.orderErrors, 0) << c.what;
        // Verdicts against the shown lines keep even the ends of sentences cut by a window's start away.
        if (c.options) {
            EXPECT_EQ(f.duplicateWords, 0) << c.what << run.summaryLine;
        }
        // At least five requests, all window requests spanning at most 25 s, with 0.1 s of slack.
        EXPECT_GE(run.of("request").size(), 5u);
        EXPECT_TRUE(run.of("draft").empty()) << "no draft listener, as in the app";
        for (const auto& r : run.of("request")) {
            EXPECT_EQ(r["kind"], "window");
            EXPECT_LE(r["end"].get<double>() - r["start"].get<double>(), 25.1) << "a window holds at most 25 s";
        }
    }
}

TEST(ReplayEndToEnd, RecoversFromAServiceOutageInTheMiddle) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenario";
    const std::string audio = speak("monologue", kMonologue);
    // Requests sent from 14 s to 26 s fail: two or three windows in a row.
    const Replayed run = replayScenario(audio, false, R"({"outages":[{"from":14,"to":26,"status":503}]})");
    ASSERT_EQ(run.status, 0) << run.summaryLine;
    std::vector<std::string> story;
    // Builds the status-line story from error and service events in order.
    for (const auto& e : run.events) {
        if (e["event"] == "error") story.push_back("error " + e["message"].get<std::string>());
        if (e["event"] == "service") story.push_back(e["down"] ? "down" : "up");
    }
    // The story must be exactly one error, then down, then up, so the later failures during the
    // outage add no further messages. On a mismatch every event is dumped, one per line.
    EXPECT_EQ(story, (std::vector<std::string>{"error service unavailable (503)", "down", "up"})) << [&] {
        std::string all;
        for (const auto& e : run.events) all += e.dump() + "\n";
        return all;
    }();
    // backAt ends as the time of the last up event; if none occurs it stays 0 and the next check
    // fails.
    double backAt = 0;
    for (const auto& e : run.of("service"))
        if (!e["down"]) backAt = e["t"];
    EXPECT_GE(backAt, 26.0);
    int linesAfter = 0;
    // Counts pairs shown at or after the recovery time; more than three must follow it.
    for (const auto& p : run.of("pair")) linesAfter += p["t"].get<double>() >= backAt;
    EXPECT_GT(linesAfter, 3) << "captions go on once the service is back";
    // The overlapping windows bring back what was said during the outage.
    EXPECT_GE(run.report.fidelity->recall, 0.98) << run.summaryLine;
}

// Faults are given by request number or as an outage window. The story joins error and service
// events with "|". A single answer 9 s late must leave it empty.
TEST(ReplayEndToEnd, UtteranceModeLosesNothingToASlowOrFailingServiceAndKeepsSpokenOrder) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenario";
    struct Case {
        const char* what;
        const char* options;
        const char* story;  // what the status line was told
    };
    const std::vector<Case> cases = {
        {"two requests in a row fail", R"({"faults":[{"request":3,"status":503},{"request":4,"status":500}]})",
         "error service error 503|down|up|"},
        {"one answer 9 s late", R"({"faults":[{"request":3,"delay":9}]})", ""},
        {"down for 20 s", R"({"outages":[{"from":15,"to":35,"status":503}]})", "error service error 503|down|up|"},
    };
    // Each scenario is spoken once and then reused by all three cases.
    for (const char* scenario : {"dialogue", "monologue"}) {
        const std::string audio = scenario == std::string("dialogue") ? speak("dialogue", kDialogue)
                                                                      : speak("monologue", kMonologue);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(scenario) + ": " + c.what);
            const Replayed run = replayScenario(audio, true, c.options);
            ASSERT_EQ(run.status, 0) << run.summaryLine;
            const auto& f = *run.report.fidelity;
            EXPECT_GE(f.recall, 0.99) << run.summaryLine;
            EXPECT_EQ(f.duplicateWords, 0) << run.summaryLine;
            EXPECT_EQ(f.orderErrors, 0) << run.summaryLine;
            // No speechLost event: what was held back during the faults must still be sent and
            // shown.
            EXPECT_TRUE(run.of("speechLost").empty());
            std::string story;
            for (const auto& e : run.events) {
                if (e["event"] == "error") story += "error " + e["message"].get<std::string>() + "|";
                if (e["event"] == "service") story += e["down"] ? "down|" : "up|";
            }
            EXPECT_EQ(story, c.story);
        }
    }
}

TEST(ReplayEndToEnd, UtteranceModeTellsWhatItCouldNotSendBeforeTheRunEnded) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenario";
    const std::string audio = speak("dialogue", kDialogue);
    // Down from 20 s to well past the end: the finish limit gives up what waits.
    const Replayed run = replayScenario(audio, true, R"({"outages":[{"from":20,"to":500,"status":503}]})");
    ASSERT_EQ(run.status, 0) << run.summaryLine;
    // Exactly one speechLost event, covering more than 5 s, placed just before finished and
    // summary at the end of the output.
    const auto lost = run.of("speechLost");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_GT(lost[0]["seconds"].get<double>(), 5.0);
    EXPECT_EQ(run.events.back()["event"], "summary");
    EXPECT_EQ(run.events[run.events.size() - 2]["event"], "finished");
    EXPECT_EQ(run.events[run.events.size() - 3]["event"], "speechLost") << "told as the run ends";
    EXPECT_EQ(run.report.fidelity->duplicateWords, 0);
}

TEST(ReplayHarness, WritesOrderedJsonLinesEndingWithFinishedAndSummary) {
    // A synthetic recording with a scripted service: no speech synthesis needed.
    const fs::path audio = test::spokenScenarioDir() / "syllables.wav";
    auto rec = test::syllableRecording(3, 5);
    test::writeWav(audio.string(), rec.samples);
    const fs::path script = test::spokenScenarioDir() / "answers.jsonl";
    // Each line of the script is one answer, used in request order: a pair, a 500 failure, and a
    // transport error that comes after a 1 s delay.
    std::ofstream(script) << R"({"status":200,"body":{"pairs":[{"src":"Olá a todos.","dst":"Hello everyone.","speaker":1}]}})"
                          << "\n"
                          << R"({"status":500,"body":{"error":"boom"}})" << "\n"
                          << R"({"transport_error":"The request timed out.","delay":1})" << "\n";
    ReplayOptions o;
    o.audio = audio.string();
    o.service = ReplayOptions::Service::script;
    o.serviceTarget = script.string();
    o.summary = true;
    std::ostringstream out, err;
    ReplayReport report;
    ASSERT_EQ(runReplay(o, out, err, &report), 0) << err.str();
    std::vector<json> events;
    std::istringstream lines(out.str());
    // Event times may never go backwards; the first event may be at 0.
    double last = 0;
    for (std::string line; std::getline(lines, line);) {
        json e = json::parse(line);
        ASSERT_TRUE(e["t"].is_number()) << line;
        EXPECT_GE(e["t"].get<double>(), last) << line;
        last = e["t"];
        // rfind from position 0 can only match at the start, so this checks that each line begins
        // with the t key.
        EXPECT_EQ(line.rfind("{\"t\":", 0), 0u) << "t comes first: " << line;
        events.push_back(e);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2]["event"], "finished");
    EXPECT_EQ(events.back()["event"], "summary");
    // A scripted service has no timeline, so the summary carries no fidelity figures.
    EXPECT_FALSE(events.back().contains("fidelity")) << "figures need the simulated service";
    // Answers at 5.4 s (a line), 10.4 s (500), 16 s (time-out: down), and the
    // unscripted answer to the last window at the finish (up again).
    std::vector<std::string> kinds;
    for (const auto& e : events) {
        if (e["event"] == "pair" || e["event"] == "error") kinds.push_back(e["event"]);
        if (e["event"] == "service") kinds.push_back(e["down"] ? "down" : "up");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"pair", "error", "down", "up"}));
    // Status 0 counts the transport error, and 500 counts the scripted server failure.
    EXPECT_EQ(report.answersByStatus[0], 1);
    EXPECT_EQ(report.answersByStatus[500], 1);
    // The summary on standard error gives the length of the audio, 17.0 s for this recording.
    EXPECT_NE(err.str().find("quelm-replay: 17.0 s of audio"), std::string::npos) << err.str();
}

TEST(ReplayHarness, APairEventCarriesItsLagOnTheVirtualClock) {
    // Window mode: the first window is taken at the 5 s step; its answer comes 6.5 s later.
    const fs::path audio = test::spokenScenarioDir() / "syllables-lag.wav";
    test::writeWav(audio.string(), test::syllableRecording(3, 5).samples);
    const fs::path script = test::spokenScenarioDir() / "late-answer.jsonl";
    std::ofstream(script) << R"({"status":200,"body":{"pairs":[{"src":"Olá a todos.","dst":"Hello everyone."}]},"delay":6.5})"
                          << "\n";
    ReplayOptions o;
    o.audio = audio.string();
    o.service = ReplayOptions::Service::script;
    o.serviceTarget = script.string();
    std::ostringstream out, err;
    // No report is wanted here, so nullptr is passed.
    ASSERT_EQ(runReplay(o, out, err, nullptr), 0) << err.str();
    std::vector<json> pairs;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        json e = json::parse(line);
        if (e["event"] == "pair") pairs.push_back(e);
    }
    ASSERT_EQ(pairs.size(), 1u) << out.str();
    ASSERT_TRUE(pairs[0].contains("lag")) << pairs[0].dump();
    // The pair appears at the 5 s step plus the 6.5 s delay, 11.5 s, and its lag equals that 6.5 s
    // delay.
    EXPECT_NEAR(pairs[0]["t"].get<double>(), 11.5, 0.001);
    EXPECT_NEAR(pairs[0]["lag"].get<double>(), 6.5, 0.001);
}
