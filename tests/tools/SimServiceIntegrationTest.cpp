/*
 * Runs the simulated service end to end on real encoded audio. A synthetic syllable recording and
 * its timeline are cut into excerpts, encoded as WAV or AAC, and located again in the source. The
 * excerpts are then answered three ways: through SimHttpClient on a manual clock, through
 * SimService directly, and by the quelm-sim-service binary over real HTTP. Fixture supplies the
 * recording and the shared source, and windowRequest builds a valid window request whose 12 s
 * time-out the time-out tests depend on.
 */
#include "sim/AudioLocator.h"
#include "engine/CurlHttpClient.h"
#include "engine/FfmpegAacEncoder.h"
#include "engine/ManualScheduler.h"
#include "engine/WavEncoder.h"
#include "sim/RequestAudio.h"
#include "sim/SimHttpClient.h"
#include "sim/SimService.h"
#include "sim/Words.h"
#include "tests/support/PumpedScheduler.h"
#include "tests/tools/SimSignals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quelm;
using namespace quelm::sim;
using nlohmann::json;

namespace {

constexpr int kRate = 16000;
const std::string kEmptyShown = "W10=";  // Base64 of []

// Seconds become sample indices at 16 kHz, so 1.5 s starts at sample 24000; an encoding failure is
// recorded, and an empty body is returned so the test can go on.
std::string aacOf(const std::vector<float>& samples, double from, double to) {
    FfmpegAacEncoder encoder;
    auto body = encoder.encodeAac(test::pcm16(samples, std::size_t(from * kRate), std::size_t(to * kRate)));
    EXPECT_TRUE(body);
    return body.value_or("");
}

// By default the request shows no lines and carries AAC audio; the 12 s timeoutSec is the point at
// which the simulated client reports a time-out.
HttpRequest windowRequest(std::string body, std::string shownHeader = kEmptyShown, std::string type = "audio/aac") {
    HttpRequest r;
    r.url = "http://sim.invalid/api/listen-translate?source=en&target=pt&model=flash";
    r.headers = {{"Authorization", "Bearer t"}, {"X-Quelm-Shown", std::move(shownHeader)}, {"Content-Type", type}};
    r.body = std::move(body);
    r.timeoutSec = 12;
    return r;
}

// Uses at() so that an answer without pairs, or a pair without src, throws rather than being read
// as empty.
std::vector<std::string> srcsOf(const std::string& body) {
    std::vector<std::string> out;
    const json doc = json::parse(body);
    for (const auto& p : doc.at("pairs")) out.push_back(p.at("src").get<std::string>());
    return out;
}

// A bit accumulator: each byte adds 8 bits, and every complete 6-bit group is emitted from the top
// of those still pending. Unsigned wrap-around of v drops only bits that have already been
// emitted, because at most 13 bits are ever pending. Leftover bits are padded with zeros, then "="
// is added until the length is a multiple of 4.
std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (unsigned char c : in) {
        v = v << 8 | c;
        bits += 8;
        while (bits >= 6) out += abc[(v >> (bits -= 6)) & 63];
    }
    if (bits > 0) out += abc[(v << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

// The source wraps the same samples that rec.timeline describes; it is a shared pointer because
// SimService and SimHttpClient receive it that way.
struct Fixture {
    test::SyllableRecording rec = test::syllableRecording(8, 11);
    std::shared_ptr<SourceRecording> source = std::make_shared<SourceRecording>(rec.samples);
};

}  // namespace

TEST(AudioLocator, FindsWavAndAacExcerptsWhereverTheyLie) {
    Fixture f;
    AudioLocator locator(*f.source);
    struct Case {
        double from, to;
    };
    // The spans include excerpts starting at 0, starting off any whole second, and reaching past
    // 30 s, all to be found anywhere in the recording.
    for (const Case c : std::vector<Case>{{0.0, 5.0}, {0.0, 25.0}, {13.37, 38.37}, {20.0, 23.5}, {29.0, 42.0}}) {
        std::string error;
        auto wav = decodeWavBody(encodeWav(test::pcm16(f.rec.samples, std::size_t(c.from * kRate),
                                                       std::size_t(c.to * kRate))),
                                 error);
        ASSERT_TRUE(wav) << error;
        auto found = locator.locate(wav->samples);
        ASSERT_EQ(found.outcome, AudioLocator::Outcome::found) << c.from;
        // WAV keeps samples exactly, so the match offset equals the excerpt start in samples, for
        // example 13.37 s gives 213920.
        EXPECT_EQ(found.match.offset, std::int64_t(c.from * kRate)) << "WAV is sample-exact";

        auto aac = decodeAacBody(aacOf(f.rec.samples, c.from, c.to), error);
        ASSERT_TRUE(aac) << error;
        // The decoded AAC begins with 1024 priming samples, so the located offset is earlier than
        // the excerpt by that amount, and the priming is added back before comparing with from.
        EXPECT_EQ(aac->priming, 1024);
        auto located = locator.locate(aac->samples, std::int64_t(30 * kRate));
        ASSERT_EQ(located.outcome, AudioLocator::Outcome::found) << c.from;
        const double start = double(located.match.offset + aac->priming) / kRate;
        EXPECT_NEAR(start, c.from, 0.01) << "AAC start, priming removed";
        EXPECT_LT(located.match.contourErrorDb, 3.0);
    }
}

TEST(AudioLocator, TellsSilenceAndUnknownAudioApart) {
    Fixture f;
    AudioLocator locator(*f.source);
    // Five seconds of zeros is reported as silent, not as notFound, while syllables that do not
    // come from the source are notFound.
    EXPECT_EQ(locator.locate(std::vector<float>(5 * kRate, 0.0f)).outcome, AudioLocator::Outcome::silent);
    EXPECT_EQ(locator.locate(test::syllables(5, 999)).outcome, AudioLocator::Outcome::notFound);
}

TEST(SimHttpClient, AnswersWhatTheAudioCarriesAfterTheLatency) {
    Fixture f;
    ManualScheduler scheduler;
    SimHttpClient client(scheduler, std::make_shared<SimService>(f.rec.timeline, f.source, SimOptions{}), 0.4);
    std::optional<HttpResponse> got;
    // 1.5 s to 13.5 s: sentences 1 and 2 whole, sentence 3 (12-15 s) half heard.
    client.send(windowRequest(aacOf(f.rec.samples, 1.5, 13.5)), [&](HttpResponse r) { got = std::move(r); });
    ASSERT_TRUE(client.lastAnswer());
    EXPECT_NEAR(*client.lastAnswer()->heardFrom, 1.5, 0.01);
    EXPECT_NEAR(*client.lastAnswer()->heardTo, 13.5, 0.07);
    // The response is delivered only after the 0.4 s latency: nothing has arrived at 0.39 s, and
    // it has arrived by 0.41 s.
    scheduler.advance(0.39);
    EXPECT_FALSE(got);
    scheduler.advance(0.02);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(srcsOf(got->body), (std::vector<std::string>{"Sentence 1 speaks of apples and pears here.",
                                                           "Sentence 2 speaks of rivers and lakes here?",
                                                           "Sentence 3 speaks of"}));
    const auto pairs = json::parse(got->body)["pairs"];
    EXPECT_EQ(pairs[1]["speaker"], 2);
    // Half of sentence 3 is heard, so both its source and its translation are cut and keep no
    // final mark.
    EXPECT_EQ(pairs[2]["dst"], "Frase 3 tem");

    // Silence alone gives an empty answer.
    got.reset();
    client.send(windowRequest(aacOf(f.rec.samples, 0.0, 1.9)), [&](HttpResponse r) { got = std::move(r); });
    scheduler.advance(0.5);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, R"({"pairs":[]})");

    // A cancelled request is never answered.
    bool called = false;
    // Cancelling by id before the latency elapses means the callback never runs, even after 5 s.
    auto id = client.send(windowRequest(aacOf(f.rec.samples, 0, 5)), [&](HttpResponse) { called = true; });
    client.cancel(id);
    scheduler.advance(5);
    EXPECT_FALSE(called);
}

TEST(SimHttpClient, FailsDuringOutagesAndTimesOutWithoutAnAnswer) {
    Fixture f;
    ManualScheduler scheduler;
    SimOptions options;
    // The 503 outage answers at once with a JSON error, while the status 0 outage sends nothing,
    // so the client reaches the request's own time-out.
    options.outages = {{10, 20, 503}, {30, 40, 0}};
    SimHttpClient client(scheduler, std::make_shared<SimService>(f.rec.timeline, f.source, options), 0.4);
    const std::string body = aacOf(f.rec.samples, 0, 5);
    std::vector<std::pair<double, HttpResponse>> got;
    auto send = [&] { client.send(windowRequest(body), [&](HttpResponse r) { got.emplace_back(scheduler.now(), r); }); };
    for (double at : {5.0, 15.0, 25.0, 35.0}) {
        // Advancing by the difference from now makes each send happen at the absolute times 5, 15,
        // 25 and 35.
        scheduler.advance(at - scheduler.now());
        send();
    }
    scheduler.advance(60);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].second.status, 200);
    EXPECT_EQ(got[1].second.status, 503);
    EXPECT_EQ(json::parse(got[1].second.body)["error"], "service unavailable");
    EXPECT_EQ(got[2].second.status, 200);
    EXPECT_EQ(got[3].second.status, 0);
    EXPECT_EQ(got[3].second.transportError, "The request timed out.");
    EXPECT_DOUBLE_EQ(got[3].first, 35.0 + 12.0) << "a time-out comes after the request's own time-out";
}

TEST(SimHttpClient, FailsDelaysAndTimesOutGivenRequests) {
    Fixture f;
    ManualScheduler scheduler;
    SimOptions options;
    // Requests are counted as the service receives them, from 1.
    options.faults = {{2, 500, 0}, {3, std::nullopt, 9}, {4, std::nullopt, 20}, {5, 0, 0}};
    SimHttpClient client(scheduler, std::make_shared<SimService>(f.rec.timeline, f.source, options), 0.4);
    const std::string body = aacOf(f.rec.samples, 0, 5);
    std::vector<std::pair<double, HttpResponse>> got(6);
    for (int i = 0; i < 6; ++i)
        client.send(windowRequest(body), [&, i](HttpResponse r) { got[static_cast<std::size_t>(i)] = {scheduler.now(), r}; });
    scheduler.advance(60);
    struct Expected {
        double at;
        int status;
        bool timedOut;
    };
    const Expected expected[] = {{0.4, 200, false}, {0.4, 500, false}, {9.4, 200, false},
                                 {12.0, 0, true},   {12.0, 0, true},   {0.4, 200, false}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        EXPECT_DOUBLE_EQ(got[i].first, expected[i].at);
        EXPECT_EQ(got[i].second.status, expected[i].status);
        EXPECT_EQ(got[i].second.transportError.has_value(), expected[i].timedOut)
            << "an answer due after the request's time-out is a time-out";
    }
    EXPECT_EQ(srcsOf(got[2].second.body), srcsOf(got[0].second.body)) << "a slow answer is still the whole answer";
}

TEST(SimService, DropsRewordsAndJudgesAsConfigured) {
    Fixture f;
    const std::string body = aacOf(f.rec.samples, 1.5, 10.5);  // sentences 1 and 2 whole
    auto ask = [&](SimService& s, std::string shown = kEmptyShown) {
        auto r = windowRequest(body, std::move(shown));
        // SimService takes the raw request parts, so the URL is reduced to its path and query with
        // targetOf before answer is called.
        return s.answer({r.method, SimHttpClient::targetOf(r.url), r.headers, r.body}, 0);
    };
    SimOptions dropAll;
    dropAll.drop = 1.0;
    SimService dropping(f.rec.timeline, f.source, dropAll);
    EXPECT_EQ(srcsOf(ask(dropping).body), std::vector<std::string>{});

    SimOptions rewordAll;
    rewordAll.reword = 1.0;
    SimService rewording(f.rec.timeline, f.source, rewordAll);
    // With reword at 1, the first hearing is exact and a second hearing of the same audio changes
    // one word, so the word count stays the same.
    const auto first = srcsOf(ask(rewording).body);
    EXPECT_EQ(first[0], "Sentence 1 speaks of apples and pears here.") << "speech heard the first time is not reworded";
    const auto second = srcsOf(ask(rewording).body);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(Words::of(second[0]).size(), Words::of(first[0]).size()) << "one word is changed, not added";

    SimOptions judged;
    judged.judged = true;
    SimService judging(f.rec.timeline, f.source, judged);
    // Sentence 1 is shown in full and so is judged a duplicate; sentence 2 is shown as an early
    // prefix, so it is a continuation whose src is the rest of the sentence.
    const auto answer = json::parse(
        ask(judging, base64(R"([{"src":"Sentence 1 speaks of apples and pears here.","dst":"x","early":false},)"
                            R"({"src":"Sentence 2 speaks of","dst":"y","early":true}])"))
            .body);
    EXPECT_EQ(answer["judged"], true);
    EXPECT_EQ(answer["pairs"][0]["verdict"], json({{"v", "duplicate"}}));
    EXPECT_EQ(answer["pairs"][1]["verdict"]["v"], "continuation");
    EXPECT_EQ(answer["pairs"][1]["verdict"]["src"], "rivers and lakes here?");
}

TEST(SimService, CountsDroppedForeignSpeech) {
    Fixture f;
    auto timeline = f.rec.timeline;
    // The second entry becomes 7 to 10 s of foreign speech only; the 6.5 to 10.5 s excerpt covers
    // all of it, so the answer has no pairs and reports the counts by language.
    timeline.entries[1] = {7.0, 10.0, "", "", std::nullopt, {{"es", 2}, {"fr", 1}}};
    SimService service(timeline, f.source, SimOptions{});
    auto r = windowRequest(aacOf(f.rec.samples, 6.5, 10.5));
    const auto a = json::parse(service.answer({r.method, SimHttpClient::targetOf(r.url), r.headers, r.body}, 0).body);
    EXPECT_TRUE(a["pairs"].empty());
    EXPECT_EQ(a["dropped"], json({{"es", 2}, {"fr", 1}}));
}

namespace {

// quelm-sim-service as a child process on a free port of 127.0.0.1.
class ServiceProcess {
public:
    ServiceProcess(const std::string& timeline, const std::string& audio) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {QUELM_SIM_SERVICE, "--timeline", timeline, "--audio", audio, "--port", "0"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QUELM_SIM_SERVICE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[256] = {};
        if (out && std::fgets(line, sizeof line, out)) std::sscanf(line, "listening on http://127.0.0.1:%d", &port_);
        if (out) std::fclose(out);
    }
    // The service is stopped with SIGTERM, and waitpid reaps it, so no child outlives the test.
    ~ServiceProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(SimServiceProcess, AnswersRealHttpRequestsAndRejectsWrongOnes) {
    Fixture f;
    // The directory name includes the process id so that runs at the same time do not share files;
    // the recording and timeline are written there for the child to read.
    const auto dir = std::filesystem::temp_directory_path() / ("quelm-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string audio = (dir / "a.wav").string(), timeline = (dir / "t.json").string();
    test::writeWav(audio, f.rec.samples);
    std::ofstream(timeline) << f.rec.timeline.toJson();
    ServiceProcess service(timeline, audio);
    ASSERT_GT(service.port(), 0);

    test::PumpedScheduler scheduler;
    CurlHttpClient http(scheduler);
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    std::vector<HttpResponse> got;
    // The valid request carries 1 to 6 s as WAV; the second one differs only in its query order,
    // which the service must refuse.
    auto request = windowRequest(encodeWav(test::pcm16(f.rec.samples, 1 * kRate, 6 * kRate)), kEmptyShown,
                                 "audio/wav");
    request.url = base + "/api/listen-translate?source=en&target=pt&model=flash";
    http.send(request, [&](HttpResponse r) { got.push_back(std::move(r)); });
    auto wrong = request;
    wrong.url = base + "/api/listen-translate?source=en&model=flash&target=pt";
    http.send(wrong, [&](HttpResponse r) { got.push_back(std::move(r)); });
    // The two answers may arrive in either order, so they are sorted by status before checking 200
    // and then 400.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return got.size() == 2; }));
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.status < b.status; });
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(srcsOf(got[0].body), std::vector<std::string>{"Sentence 1 speaks of apples and pears here."});
    EXPECT_EQ(got[1].status, 400);
    EXPECT_NE(json::parse(got[1].body)["error"].get<std::string>().find("order"), std::string::npos);
    std::filesystem::remove_all(dir);
}
