// The own-service adapter against stand-ins of the user's servers: the wire
// formats over real HTTP on 127.0.0.1, the failures the user sees, and replays
// whose fidelity is compared with the simulated translation service.
#include "engine/Base64.h"
#include "app/OwnServiceClient.h"
#include "app/OwnServiceConfig.h"
#include "engine/CurlHttpClient.h"
#include "engine/LoopScheduler.h"
#include "engine/ManualScheduler.h"
#include "engine/TextMeasures.h"
#include "engine/WavEncoder.h"
#include "engine/WindowTranslator.h"
#include "tests/tools/SimSignals.h"
#include "tests/tools/SpokenScenario.h"
#include "tools/own-service-standin/StandinHttpClient.h"
#include "tools/replay/Replay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace quelm;
using namespace quelm::standin;
using quelm::test::haveEspeak;
using quelm::test::speak;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

const std::string kKey = "sk-test-0123456789abcdef";

std::shared_ptr<OwnServiceStandin> syllableStandin(OwnServiceStandin::Options options, test::SyllableRecording& rec) {
    rec = test::syllableRecording(4, 7);
    return std::make_shared<OwnServiceStandin>(rec.timeline,
                                               std::make_shared<const sim::SourceRecording>(rec.samples), options);
}

// An utterance request as the engine sends it, for sentence `k` of the recording.
HttpRequest utteranceRequest(const test::SyllableRecording& rec, int k, std::vector<std::string> prior = {},
                             double timeout = 15.0) {
    const auto& e = rec.timeline.entries[static_cast<std::size_t>(k)];
    // Cuts the sentence with 0.3 s of margin on each side at 16000 samples per second. A sentence
    // from 2.0 s to 4.5 s gives samples 27200 to 76800.
    const auto from = static_cast<std::size_t>((e.start - 0.3) * 16000), to = static_cast<std::size_t>((e.end + 0.3) * 16000);
    HttpRequest r;
    r.url = "http://sim.invalid/api/listen-translate?source=en&target=pt&model=flash&mode=utterance";
    r.headers.emplace_back("Authorization", "Bearer ");
    // Earlier text travels as Base64 of a JSON array: {"Earlier words."} is dumped as ["Earlier
    // words."] and then encoded. The header is left out when there is no earlier text.
    if (!prior.empty()) r.headers.emplace_back("X-Quelm-Prior", base64Encode(json(prior).dump()));
    r.headers.emplace_back("X-Quelm-Shown", base64Encode("[]"));
    r.headers.emplace_back("Content-Type", "audio/wav");
    // The body is a WAV of 16-bit PCM; the transcription checks below show the adapter re-sends it
    // as a file named audio.wav of type audio/wav.
    r.body = encodeWav(test::pcm16(rec.samples, from, to));
    // The timeout bounds the adapter's wait; the failure table passes 1 s so that its unanswered
    // case ends quickly.
    r.timeoutSec = timeout;
    return r;
}

// Sends one request through the adapter over real HTTP and waits for its answer.
HttpResponse overHttp(const OwnServiceConfig& config, HttpRequest request, double minimumBudget = 0) {
    // A real event loop and the libcurl client, so the request travels over HTTP to the
    // StandinServer on 127.0.0.1.
    LoopScheduler loop;
    CurlHttpClient network(loop);
    const char* key = kKey.c_str();
    OwnServiceClient adapter(loop, network, config, [key] { return std::optional<std::string>(key); },
                             [key] { return std::optional<std::string>(std::string("libre-") + key); });
    adapter.setMinimumBudget(minimumBudget);
    HttpResponse out;
    // The answer arrives asynchronously, success or error. The completion stores it and quits the
    // loop, so run returns only after one answer has come back.
    adapter.send(std::move(request), [&](HttpResponse r) {
        out = std::move(r);
        loop.quit();
    });
    loop.run();
    return out;
}

OwnServiceConfig configFor(const std::string& url, TranslateKind kind) {
    return {url, "whisper-1", kind, "gpt-local", url};
}

}  // namespace

// Each case pairs a raw transcript with the sentences the adapter should emit. A decimal point, a
// closing quote or a run of dots or marks stays with its sentence. Surrounding spaces are trimmed,
// and text with no words gives no sentence.
TEST(OwnServiceSentences, CutsAtSentenceEndsOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {" Hello there. How are you?  Fine!", {"Hello there.", "How are you?", "Fine!"}},
        {"It costs 3.50 today", {"It costs 3.50 today"}},
        {"He said \"stop.\" Then left", {"He said \"stop.\"", "Then left"}},
        {"Wait... what?!", {"Wait...", "what?!"}},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82\xE5\x86\x8D\xE8\xA7\x81", {"\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82", "\xE5\x86\x8D\xE8\xA7\x81"}},
        {"  ...  ", {}},
        {"", {}},
    };
    // The streamed text names the input whose split differs.
    for (const auto& c : cases) EXPECT_EQ(OwnServiceClient::sentences(c.text), c.want) << c.text;
}

TEST(OwnServiceConfig, PlainHttpOnlyToThisComputerOrTheLocalNetwork) {
    struct Case {
        const char* url;
        UrlSafety want;
    } cases[] = {
        {"https://api.example.com", UrlSafety::secure},
        {"http://127.0.0.1:8080", UrlSafety::plainLocal},
        {"http://localhost:9000/", UrlSafety::plainLocal},
        {"http://[::1]:8080", UrlSafety::plainLocal},
        {"http://192.168.1.20:8080", UrlSafety::plainLocal},
        {"http://10.0.0.5", UrlSafety::plainLocal},
        {"http://172.16.3.4", UrlSafety::plainLocal},
        {"http://172.32.3.4", UrlSafety::refused},
        {"http://whisper.local:8080", UrlSafety::plainLocal},
        {"http://api.example.com", UrlSafety::refused},
        {"http://127.0.0.1.example.com", UrlSafety::refused},
        {"http://user@8.8.8.8", UrlSafety::refused},
        {"ftp://127.0.0.1", UrlSafety::refused},
        {"127.0.0.1:8080", UrlSafety::refused},
    };
    for (const auto& c : cases) EXPECT_EQ(urlSafety(c.url), c.want) << c.url;
    OwnServiceConfig config = configFor("http://127.0.0.1:8080", TranslateKind::chat);
    // With the second argument false, a plain local address is reported as a problem; with true,
    // the same config passes. That flag is what permits plain local HTTP.
    EXPECT_NE(configProblem(config, false), "");
    EXPECT_EQ(configProblem(config, true), "");
    config.chatModel.clear();
    EXPECT_EQ(configProblem(config, true), "Enter the chat model that translates.");
    config.translate = TranslateKind::libretranslate;
    config.libreUrl = "http://translate.example.com";
    EXPECT_NE(configProblem(config, true).find("https://"), std::string::npos);
}

TEST(OwnServiceOverHttp, SpeaksTheTranscriptionAndTranslationFormats) {
    test::SyllableRecording rec;
    auto standin = syllableStandin({kKey, "libre-" + kKey, 0.3}, rec);
    StandinServer server(standin);
    ASSERT_TRUE(server.start());
    for (TranslateKind kind : {TranslateKind::chat, TranslateKind::libretranslate, TranslateKind::none}) {
        SCOPED_TRACE(translateKindName(kind));
        // Sentence 1 with one earlier sentence, so the transcription request must carry a prompt.
        const HttpResponse r = overHttp(configFor(server.url(), kind), utteranceRequest(rec, 1, {"Earlier words."}));
        ASSERT_FALSE(r.transportError) << *r.transportError;
        ASSERT_EQ(r.status, 200) << r.body;
        const json body = json::parse(r.body);
        ASSERT_EQ(body["pairs"].size(), 1u) << r.body;
        const auto& e = rec.timeline.entries[1];
        EXPECT_EQ(body["pairs"][0]["src"], e.src);
        EXPECT_EQ(body["pairs"][0]["dst"], kind == TranslateKind::none ? e.src : e.dst);
    }
    // The first recorded transcription shows the multipart fields the adapter sent. Across the
    // three runs, chat and LibreTranslate were each called exactly once, so the none kind sends no
    // translation request.
    const auto seen = standin->transcriptions();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].model, "whisper-1");
    EXPECT_EQ(seen[0].language, "en");
    EXPECT_EQ(seen[0].prompt, "Earlier words.");
    EXPECT_EQ(seen[0].responseFormat, "verbose_json");
    EXPECT_EQ(seen[0].filename, "audio.wav");
    EXPECT_EQ(seen[0].fileType, "audio/wav");
    EXPECT_EQ(seen[0].authorization, "Bearer " + kKey);
    EXPECT_EQ(standin->requestsByPath()["/v1/chat/completions"], 1);
    EXPECT_EQ(standin->requestsByPath()["/translate"], 1);
}

// With source=auto the transcription carries no language field. No earlier text is given either,
// so no prompt is expected.
TEST(OwnServiceOverHttp, AutoDetectionSendsNoLanguage) {
    test::SyllableRecording rec;
    auto standin = syllableStandin({}, rec);
    StandinServer server(standin);
    ASSERT_TRUE(server.start());
    HttpRequest request = utteranceRequest(rec, 0);
    request.url = "http://sim.invalid/api/listen-translate?source=auto&target=pt&model=flash&mode=utterance";
    const HttpResponse r = overHttp(configFor(server.url(), TranslateKind::none), request);
    ASSERT_EQ(r.status, 200) << r.transportError.value_or("");
    EXPECT_FALSE(standin->transcriptions().at(0).language);
    EXPECT_FALSE(standin->transcriptions().at(0).prompt);
}

TEST(OwnServiceOverHttp, FailuresBecomeTheEngineAnswersTheUserUnderstands) {
    struct Case {
        const char* what;
        std::string path;
        int status;  // 0: unanswered, -1: unreadable 200
        TranslateKind kind;
        int wantStatus;
        std::string wantError;  // transport error, or the "error" of a passed-through status
    } cases[] = {
        {"key refused", "/v1/audio/transcriptions", 401, TranslateKind::none, 0, "your server refused the key (401)"},
        {"busy", "/v1/audio/transcriptions", 429, TranslateKind::none, 429, "your server is busy"},
        {"broken", "/v1/audio/transcriptions", 500, TranslateKind::none, 500, "your server failed"},
        {"unreadable", "/v1/audio/transcriptions", -1, TranslateKind::none, 0, "your server's answer could not be read"},
        {"times out", "/v1/audio/transcriptions", 0, TranslateKind::none, 0, "The request timed out."},
        {"chat unreadable", "/v1/chat/completions", -1, TranslateKind::chat, 0,
         "your server's translation could not be read"},
        {"libre key refused", "/translate", 403, TranslateKind::libretranslate, 0,
         "your translation server refused the key (403)"},
        {"libre down", "/translate", 503, TranslateKind::libretranslate, 503, "your translation server failed"},
    };
    test::SyllableRecording rec;
    auto standin = syllableStandin({}, rec);
    StandinServer server(standin);
    ASSERT_TRUE(server.start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin->failNext(c.path, {c.status, 1});
        const HttpResponse r = overHttp(configFor(server.url(), c.kind), utteranceRequest(rec, 0, {}, 1.0));
        EXPECT_EQ(r.status, c.wantStatus);
        // A refused key would be refused again: the engine must not send it once more.
        EXPECT_EQ(r.refused, c.status == 401 || c.status == 403);
        // A wantStatus of 0 means the failure must reach the engine as a transport error rather
        // than as an HTTP status.
        if (c.wantStatus == 0) {
            EXPECT_EQ(r.transportError.value_or(""), c.wantError);
        } else {
            EXPECT_FALSE(r.transportError);
            EXPECT_EQ(json::parse(r.body).value("error", ""), c.wantError);
        }
        // The key is in no text the user or a log could see.
        EXPECT_EQ(r.transportError.value_or("").find(kKey), std::string::npos);
        EXPECT_EQ(r.body.find(kKey), std::string::npos);
    }
    // The address of a wrong path is named, and a server that is gone is "not reachable".
    const HttpResponse wrongPath = overHttp(configFor(server.url() + "/inference", TranslateKind::none), utteranceRequest(rec, 0));
    EXPECT_EQ(wrongPath.transportError.value_or(""), "your server has no /inference/v1/audio/transcriptions (404)");
    EXPECT_TRUE(wrongPath.refused);
    const std::string gone = server.url();
    server.stop();
    // After stop, nothing listens on the port and the connection fails. The message names only the
    // host, and refused stays false.
    const HttpResponse refused = overHttp(configFor(gone, TranslateKind::none), utteranceRequest(rec, 0));
    EXPECT_EQ(refused.transportError.value_or(""), "your server at 127.0.0.1 is not reachable");
    EXPECT_FALSE(refused.refused) << "a server that may come back is asked again";
}

TEST(OwnServiceEngine, AKeyRefusedTwiceTakesTheServiceDownUntilItAnswers) {
    test::SyllableRecording rec;
    auto standin = syllableStandin({}, rec);
    ManualScheduler clock;
    StandinHttpClient network(clock, standin, 0.2);
    OwnServiceClient adapter(clock, network, configFor("http://127.0.0.1:1", TranslateKind::chat), [] {
        return std::optional<std::string>();
    });
    auto engine = std::make_shared<WindowTranslator>("http://sim.invalid", [] { return std::optional<std::string>(); },
                                                     clock, adapter);
    std::vector<std::string> story;
    engine->onError = [&](const std::string& m) { story.push_back("error " + m); };
    engine->onService = [&](bool down) { story.push_back(down ? "down" : "up"); };
    engine->onPair = [&](const std::string& src, const std::string& dst, std::optional<int>) {
        story.push_back("pair " + src + " / " + dst);
    };
    engine->setProfile(utteranceProfile);
    engine->start(16000, "en", "pt");
    // The transcription path answers 401 on the next two requests. The expected story is that the
    // first refusal is reported as an error, the second takes the service down, and the next
    // accepted answer brings it up again.
    standin->failNext("/v1/audio/transcriptions", {401, 2});
    // The recording fed as a capture would deliver it, 20 ms at a time.
    const std::string pcm = test::pcm16(rec.samples);
    // 640 bytes are 320 16-bit samples, which is 20 ms at 16000 Hz. The clock advances by that
    // much after each feed, so the engine's timers see capture pace.
    for (std::size_t at = 0; at < pcm.size(); at += 640) {
        engine->feed(pcm.substr(at, 640));
        clock.advance(0.02);
    }
    bool finished = false;
    engine->finish([&] { finished = true; });
    // Drives the virtual clock until finish's callback sets the flag, giving up after 30 s.
    clock.runUntil([&] { return finished; }, 30.0);
    const auto& e = rec.timeline.entries.back();
    // The first three story entries must be the error, down and up, in that order. The last
    // sentence must still appear somewhere as a pair, which shows the service recovered.
    ASSERT_GE(story.size(), 3u) << ::testing::PrintToString(story);
    EXPECT_EQ(story[0], "error your server refused the key (401)");
    EXPECT_EQ(story[1], "down");
    EXPECT_EQ(story[2], "up");
    EXPECT_NE(std::find(story.begin(), story.end(), "pair " + e.src + " / " + e.dst), story.end());
    engine->stop();
}

// --- Replays: the same recording through the simulated service and through the adapter.

namespace {

// Reads a scenario text from the source tree. A file that cannot be opened yields an empty string
// rather than an exception.
std::string scenarioFile(const char* name) {
    std::ifstream in(std::string(QUELM_SOURCE_DIR "/tools/replay/scenarios/") + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The adapter and the stand-ins it calls, owned together for the replay.
class AdapterOverStandins final : public HttpClient {
public:
    // network_ is declared before adapter_, so it is constructed first and the adapter can be
    // given a reference to it. Reordering the members would hand the adapter a network that is not
    // yet built.
    AdapterOverStandins(Scheduler& scheduler, std::shared_ptr<OwnServiceStandin> standin, TranslateKind kind)
        : network_(scheduler, std::move(standin), 0.2),
          adapter_(scheduler, network_, configFor("http://127.0.0.1:9", kind), [] { return std::optional<std::string>(); }) {}
    std::uint64_t send(HttpRequest request, Completion completion) override {
        return adapter_.send(std::move(request), std::move(completion));
    }
    void cancel(std::uint64_t id) override { adapter_.cancel(id); }

private:
    StandinHttpClient network_;
    OwnServiceClient adapter_;
};

replay::ReplayReport replayWith(const std::string& audio, bool utterance, std::optional<TranslateKind> own) {
    replay::ReplayOptions o;
    o.audio = audio;
    o.utterance = utterance;
    o.source = "en";
    o.target = "pt";
    o.serviceTarget = fs::path(audio).replace_extension(".timeline.json").string();
    o.summary = true;
    std::ostringstream out, err;
    replay::ReplayReport report;
    replay::ReplayBackend backend;
    if (own) {
        std::string error;
        auto standin = loadStandin(o.serviceTarget, audio, {}, error);
        EXPECT_TRUE(standin) << error;
        backend.make = [standin, kind = *own](Scheduler& s) -> std::unique_ptr<HttpClient> {
            return std::make_unique<AdapterOverStandins>(s, standin, kind);
        };
        backend.wavBodies = true;
    }
    // With no own kind, the backend pointer is null and the replay keeps its simulated service; a
    // non-zero return fails with the harness's error text.
    EXPECT_EQ(replay::runReplay(o, out, err, &report, own ? &backend : nullptr), 0) << err.str();
    return report;
}

}  // namespace

// Each scenario is spoken and replayed through the simulated service, then through the adapter
// with chat and with LibreTranslate translation. Each run prints a row of a Markdown table. The
// adapter runs must stay within two points of the simulated recall and duplication, with no more
// order errors.
TEST(OwnServiceReplay, CaptionsAsFaithfullyAsTheSimulatedService) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the scenarios";
    struct Case {
        const char* scenario;
        bool utterance;
    } cases[] = {{"dialogue.tsv", true}, {"monologue.tsv", true}, {"dialogue.tsv", false}, {"monologue.tsv", false}};
    std::printf("| scenario | mode | service | recall | duplication | order errors | entries shown | latency median |\n");
    for (const auto& c : cases) {
        const std::string audio = speak(fs::path(c.scenario).stem().string(), scenarioFile(c.scenario));
        const auto sim = replayWith(audio, c.utterance, std::nullopt);
        ASSERT_TRUE(sim.fidelity);
        for (auto [kind, name] : {std::pair{std::optional<TranslateKind>(), "simulated"},
                                  std::pair{std::optional(TranslateKind::chat), "own + chat"},
                                  std::pair{std::optional(TranslateKind::libretranslate), "own + LibreTranslate"}}) {
            // The simulated row reuses the run already made instead of replaying a second time.
            const auto run = kind ? replayWith(audio, c.utterance, kind) : sim;
            ASSERT_TRUE(run.fidelity);
            const auto& f = *run.fidelity;
            // to_string gives six decimals, so a median of 1.234567 prints as "1.23 s". The
            // temporary string lives until printf returns, so its c_str stays valid.
            std::printf("| %s | %s | %s | %.1f %% | %.1f %% | %d | %d/%d | %s |\n", c.scenario,
                        c.utterance ? "utterance" : "window", name, f.recall * 100, f.duplication * 100, f.orderErrors,
                        f.entriesShown, f.entries,
                        f.latencyMedian ? (std::to_string(*f.latencyMedian).substr(0, 4) + " s").c_str() : "-");
            if (!kind) continue;
            SCOPED_TRACE(std::string(c.scenario) + (c.utterance ? " utterance " : " window ") + name);
            EXPECT_GE(f.recall, sim.fidelity->recall - 0.02);
            EXPECT_LE(f.duplication, sim.fidelity->duplication + 0.02);
            EXPECT_LE(f.orderErrors, sim.fidelity->orderErrors);
            EXPECT_EQ(run.answersByStatus.count(400), 0u) << "the stand-ins took every request";
        }
    }
}
