/*
 * Tests the replay tool's parts on controlled clocks, with no real audio or network: command-line
 * parsing with its defaults and refusal reasons, the JSON-lines event log, the tracing and
 * scripted HTTP clients, and the fidelity measure of released lines against a timeline. Time comes
 * either from a ManualScheduler or from a captured variable, so every expected timestamp is exact.
 * Several checks compare whole serialized lines, so key order and number formatting in EventLog
 * are part of what is tested.
 */
#include "tools/replay/EventLog.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tools/replay/Fidelity.h"
#include "tools/replay/ReplayOptions.h"
#include "tools/replay/ScriptHttpClient.h"
#include "tools/replay/TracingHttpClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace quelm;
using namespace quelm::replay;
using nlohmann::json;

TEST(ReplayOptions, ReadsTheCommandLine) {
    std::string error;
    // Every option is given once here; "script:a.jsonl" is split into the script service kind and
    // its target, and a scripted service leaves realtime off.
    auto o = ReplayOptions::parse({"talk.wav", "--mode", "utterance", "--source", "en", "--target", "pt", "--service",
                                   "script:a.jsonl", "--latency", "1.5", "--chunk-ms", "40", "--summary", "--drafts",
                                   "--revise", "--clause-split", "--wav"},
                                  error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->utterance);
    EXPECT_EQ(o->service, ReplayOptions::Service::script);
    EXPECT_EQ(o->serviceTarget, "a.jsonl");
    EXPECT_DOUBLE_EQ(o->latency, 1.5);
    EXPECT_EQ(o->chunkMs, 40);
    EXPECT_FALSE(o->realtime);
    EXPECT_TRUE(o->drafts);
    EXPECT_TRUE(o->revise);
    EXPECT_TRUE(o->clauseSplit);
    EXPECT_TRUE(o->wavBodies);

    // With only the audio path, every default applies; the timeline path comes from the
    // recording's path, so "dir/talk.wav" becomes "dir/talk.timeline.json".
    auto d = ReplayOptions::parse({"dir/talk.wav"}, error);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->service, ReplayOptions::Service::sim);
    EXPECT_EQ(d->serviceTarget, "dir/talk.timeline.json") << "the timeline next to the recording by default";
    EXPECT_EQ(d->source, "pt");
    EXPECT_EQ(d->target, "en");
    EXPECT_EQ(d->chunkMs, 20);
    EXPECT_FALSE(d->drafts) << "no draft listener unless asked, as in the app";
    EXPECT_FALSE(d->revise || d->clauseSplit || d->wavBodies) << "the app's profile and AAC bodies by default";

    // An http service turns realtime on, and the URL's trailing slash is removed from the stored
    // target.
    auto h = ReplayOptions::parse({"a.wav", "--service", "http://127.0.0.1:8080/"}, error);
    ASSERT_TRUE(h) << error;
    EXPECT_TRUE(h->realtime) << "a real service runs on the real clock";
    EXPECT_EQ(h->serviceTarget, "http://127.0.0.1:8080");
}

TEST(ReplayOptions, RejectsWrongCommandLinesWithAReason) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no audio"},
        {{"a.wav", "b.wav"}, "one audio file"},
        {{"a.wav", "--mode", "stream"}, "window or utterance"},
        {{"a.wav", "--mode"}, "needs a value"},
        {{"a.wav", "--service", "http://example.com"}, "loopback"},
        {{"a.wav", "--service", "http://127.0.0.1.example.com"}, "loopback"},
        {{"a.wav", "--service", "sim:"}, "names nothing"},
        {{"a.wav", "--latency", "-1"}, "seconds"},
        {{"a.wav", "--chunk-ms", "2.5"}, "whole number"},
        {{"a.wav", "--service", "script:s", "--sim-options", "{}"}, "simulated"},
        {{"a.wav", "--speed", "2"}, "unknown option"},
    };
    for (const auto& [args, reason] : cases) {
        std::string error;
        EXPECT_FALSE(ReplayOptions::parse(args, error)) << reason;
        // Failing alone is not enough: the error must also name the reason, so a parse that
        // refuses for the wrong cause still fails the test.
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(EventLog, WritesOneOrderedObjectPerLine) {
    std::ostringstream out;
    double now = 1.23456;
    // The clock lambda reads now by reference, so changing now between calls changes the time
    // stamped on later lines.
    EventLog log(out, [&] { return now; });
    log.pair("Olá.", "Hello.", 2);
    now = 2.0;
    log.pair("Sim.", "Yes.", std::nullopt);
    log.emit("noSpeech");
    log.emit("error", {{"message", std::string("bad \xff byte")}});
    std::istringstream lines(out.str());
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 4u);
    // Output time is rounded to three decimals (1.23456 becomes 1.235), and keys come in a fixed
    // order: t, event, then the event's own fields.
    EXPECT_EQ(got[0], R"({"t":1.235,"event":"pair","src":"Olá.","dst":"Hello.","spk":2})");
    EXPECT_EQ(got[1], R"({"t":2.0,"event":"pair","src":"Sim.","dst":"Yes."})") << "no speaker, no spk";
    EXPECT_EQ(got[2], R"({"t":2.0,"event":"noSpeech"})");
    // The byte 0xFF is not valid UTF-8 and comes back as U+FFFD instead of stopping serialization.
    EXPECT_EQ(json::parse(got[3])["message"], "bad \xEF\xBF\xBD byte") << "invalid UTF-8 is replaced, not fatal";
    EXPECT_EQ(log.count("pair"), 2);
    // Only the two pair events count as released lines, and they keep the unrounded time, 1.23456
    // rather than 1.235.
    ASSERT_EQ(log.released().size(), 2u);
    EXPECT_DOUBLE_EQ(log.released()[0].t, 1.23456);
}

TEST(TracingHttpClient, TracesEachRequestAndItsAnswer) {
    ManualScheduler scheduler;
    FakeHttpClient fake(scheduler);
    std::ostringstream out;
    EventLog log(out, [&] { return scheduler.now(); });
    // The span callback reports which part of the recording the request carries; its 1.5 and 26.5
    // reappear as start and end in the request line.
    TracingHttpClient http(fake, log, [] { return std::optional<AudioSpan>(AudioSpan{1.5, 26.5}); });
    HttpRequest r;
    // The trace's kind and model come from the query string's mode and model parameters.
    r.url = "http://x/api/listen-translate?source=pt&target=en&model=flash&mode=utterance";
    r.headers = {{"Content-Type", "audio/aac"}};
    r.body = std::string(1234, 'a');
    int status = -1;
    http.send(r, [&](HttpResponse resp) { status = resp.status; });
    // Advancing 0.5 s before the fake answers puts t 0.5 on the answer line; a transport failure
    // shows as status 0 together with the error text.
    scheduler.advance(0.5);
    fake.respondNext(FakeHttpClient::transport("The request timed out."));
    scheduler.runUntilIdle();
    EXPECT_EQ(status, 0);
    std::istringstream lines(out.str());
    std::string request, answer;
    std::getline(lines, request);
    std::getline(lines, answer);
    EXPECT_EQ(request,
              R"({"t":0.0,"event":"request","kind":"utterance","seq":1,"model":"flash","start":1.5,"end":26.5,"bytes":1234,"contentType":"audio/aac"})");
    EXPECT_EQ(answer, R"({"t":0.5,"event":"answer","seq":1,"status":0,"error":"The request timed out."})");
    EXPECT_EQ(http.requestsByKind().at("utterance"), 1);
}

TEST(ScriptHttpClient, AnswersInOrderAfterEachDelay) {
    std::string error;
    // Comment lines and blank lines are skipped, leaving three answers; an object body is
    // serialized to a string, and a line without delay uses the client's default, here 0.4 s.
    auto script = ScriptHttpClient::parse(
        "# a comment\n"
        R"({"status":200,"body":{"pairs":[{"src":"a","dst":"b"}]},"delay":1})"
        "\n\n"
        R"({"transport_error":"The request timed out.","delay":12})"
        "\n"
        R"({"status":500,"body":"not json"})",
        error);
    ASSERT_TRUE(script) << error;
    ManualScheduler scheduler;
    ScriptHttpClient client(scheduler, *script, 0.4);
    std::vector<std::pair<double, HttpResponse>> got;
    for (int i = 0; i < 4; ++i) client.send({}, [&](HttpResponse r) { got.emplace_back(scheduler.now(), r); });
    scheduler.advance(20);
    ASSERT_EQ(got.size(), 4u);
    // Ordered by delay: 0.4 (two: the last line and the unscripted one), 1, 12.
    EXPECT_EQ(got[0].second.status, 500);
    EXPECT_EQ(got[0].second.body, "not json");
    EXPECT_EQ(got[1].second.body, R"({"pairs":[]})");
    EXPECT_EQ(got[2].first, 1.0);
    EXPECT_EQ(json::parse(got[2].second.body)["pairs"][0]["src"], "a");
    EXPECT_EQ(got[3].first, 12.0);
    EXPECT_EQ(got[3].second.transportError, "The request timed out.");
    EXPECT_EQ(client.unscripted(), 1);

    for (const char* bad : {"{\"status\":99}", "[1]", "{\"delay\":-1,\"status\":200}", "{\"transport_error\":\"\"}"}) {
        EXPECT_FALSE(ScriptHttpClient::parse(bad, error)) << bad;
        EXPECT_NE(error.find("script line 1"), std::string::npos);
    }
}

namespace {

// The third entry has no text and only dropped Spanish speech, so the timeline's words are 5 + 5 +
// 4 = 14 and its counted entries are 3.
sim::Timeline threeEntries() {
    sim::Timeline t;
    t.entries = {{1.0, 3.0, "We met yesterday at noon.", "x", 1, {}},
                 {4.0, 6.0, "Then we walked home together.", "y", 2, {}},
                 {7.0, 8.0, "", "", std::nullopt, {{"es", 1}}},
                 {9.0, 11.0, "It rained all evening.", "z", 1, {}}};
    return t;
}

}  // namespace

TEST(Fidelity, MeasuresRecallDuplicationPrecisionOrderAndLatency) {
    // A released line's time and heard text; the translation and speaker play no part here.
    struct Heard {
        double t;
        const char* src;
    };
    struct Case {
        const char* what;
        std::vector<Heard> lines;
        double recall, duplication, precision;
        int orderErrors;
        std::optional<double> median;
    };
    // Worked numbers: a repeated five-word line makes 19 released words, of which 5 are duplicates
    // and 14 are correct. A reworded line matches 4 of its 5 words, giving recall 8/14 and
    // precision 8/9. Latency is taken per entry from the release that completes it: in the split
    // case the entries end at 3, 6 and 11 and are completed at 4.5, 8 and 12, so the median of
    // 1.5, 2 and 1 is 1.5.
    const std::vector<Case> cases = {
        {"every line once, in order",
         {{4, "We met yesterday at noon."}, {7, "Then we walked home together."}, {13, "It rained all evening."}},
         1.0, 0.0, 1.0, 0, 1.0},
        {"lines split and continued",
         {{3.5, "We met yesterday"}, {4.5, "at noon."}, {8, "Then we walked home together."}, {12, "It rained all evening."}},
         1.0, 0.0, 1.0, 0, 1.5},
        {"a line repeated",
         {{4, "We met yesterday at noon."}, {5, "We met yesterday at noon."}, {7, "Then we walked home together."},
          {12, "It rained all evening."}},
         1.0, 5.0 / 19.0, 14.0 / 19.0, 0, 1.0},
        {"a line missing and a word reworded",
         {{4, "We met yesterday at lunch."}, {12, "It rained all evening."}}, 8.0 / 14.0, 0.0, 8.0 / 9.0, 0, 1.0},
        {"a line shown after the next one",
         {{7, "Then we walked home together."}, {8, "We met yesterday at noon."}, {12, "It rained all evening."}},
         1.0, 0.0, 1.0, 1, 1.0},
    };
    for (const auto& c : cases) {
        std::vector<ReleasedLine> released;
        // Only time and heard text matter to the measure, so the translation is left empty and
        // there is no speaker.
        for (const Heard& h : c.lines) released.push_back({h.t, h.src, {}, std::nullopt});
        const Fidelity f = measureFidelity(threeEntries(), released);
        EXPECT_EQ(f.timelineWords, 14) << c.what;
        EXPECT_DOUBLE_EQ(f.recall, c.recall) << c.what;
        EXPECT_DOUBLE_EQ(f.duplication, c.duplication) << c.what;
        EXPECT_DOUBLE_EQ(f.precision, c.precision) << c.what;
        EXPECT_EQ(f.orderErrors, c.orderErrors) << c.what;
        EXPECT_EQ(f.latencyMedian, c.median) << c.what;
    }
    // With nothing released, recall is zero and there is no latency median at all, rather than a
    // zero median.
    const Fidelity none = measureFidelity(threeEntries(), {});
    EXPECT_EQ(none.recall, 0.0);
    EXPECT_FALSE(none.latencyMedian);
    EXPECT_EQ(none.entries, 3) << "speech in another language is not counted";
}
