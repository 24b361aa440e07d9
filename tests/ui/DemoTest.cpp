// The offline demo's scripted service and built-in recording.
#include "DemoAudioSource.h"
#include "DemoScript.h"
#include "DemoTranslationService.h"
#include "ManualScheduler.h"
#include "fakes/FakeHttpClient.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quelm {
namespace {

struct ServiceRig {
    ManualScheduler scheduler;
    FakeHttpClient loopback{scheduler};
    DemoTranslationService service{scheduler, &loopback, 41};
    std::vector<HttpResponse> answers;

    void send(const std::string& url) {
        HttpRequest r;
        r.url = url;
        service.send(std::move(r), [this](HttpResponse a) { answers.push_back(std::move(a)); });
    }
    nlohmann::json lastJson() const { return nlohmann::json::parse(answers.back().body); }
};

const std::string utteranceUrl = "https://api.quelm.app/api/listen-translate?source=pt&target=en&model=flash&mode=utterance";
const std::string windowUrl = "https://api.quelm.app/api/listen-translate?source=pt&target=en&model=flash";

TEST(DemoService, AnswersEachUtteranceWithTheNextLineOfTheScriptAfterAMoment) {
    ServiceRig rig;
    const auto& script = DemoScript::lines();
    for (std::size_t i = 0; i < script.size() + 1; ++i) {
        rig.send(utteranceUrl);
        rig.scheduler.advance(DemoTranslationService::answerDelaySeconds - 0.05);
        ASSERT_EQ(rig.answers.size(), i);
        rig.scheduler.advance(0.1);
        ASSERT_EQ(rig.answers.size(), i + 1);
        EXPECT_EQ(rig.answers.back().status, 200);
        const auto pairs = rig.lastJson()["pairs"];
        ASSERT_EQ(pairs.size(), 1u);
        const DemoLine& line = script[i % script.size()];  // and from the start again
        EXPECT_EQ(pairs[0]["src"], line.src);
        EXPECT_EQ(pairs[0]["dst"], line.dst);
        EXPECT_EQ(pairs[0]["speaker"], *line.speaker);
    }
}

TEST(DemoService, AnswersOverlappingWindowsWithJudgedPairsOfWhichOnlyTheNewestIsFresh) {
    ServiceRig rig;
    for (int i = 0; i < 5; ++i) {
        rig.send(windowUrl);
        rig.scheduler.advance(1);
    }
    ASSERT_EQ(rig.answers.size(), 5u);
    const auto answer = rig.lastJson();
    EXPECT_EQ(answer["judged"], true);
    const auto pairs = answer["pairs"];
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0]["src"], DemoScript::lines()[2].src);
    EXPECT_EQ(pairs[0]["verdict"]["v"], "duplicate");
    EXPECT_EQ(pairs[1]["verdict"]["v"], "duplicate");
    EXPECT_EQ(pairs[2]["src"], DemoScript::lines()[4].src);
    EXPECT_EQ(pairs[2]["verdict"]["v"], "fresh");
}

TEST(DemoService, OffersANewerReleaseAndStaysOffline) {
    ServiceRig rig;
    rig.send("https://quelm.app/linux/version.json");
    rig.send("https://example.com/anything");
    rig.scheduler.advance(1);
    ASSERT_EQ(rig.answers.size(), 2u);
    const auto document = nlohmann::json::parse(rig.answers[0].body);
    EXPECT_EQ(document["build"], 42);
    EXPECT_TRUE(document["version"].is_string());
    EXPECT_TRUE(document["url"].is_string());
    EXPECT_TRUE(rig.answers[1].transportError.has_value());
    EXPECT_EQ(rig.loopback.count(), 0u);
}

TEST(DemoService, PassesLoopbackRequestsOnAndCancelsThem) {
    ServiceRig rig;
    rig.send("http://127.0.0.1:5555/auth/v1/token?grant_type=pkce");
    ASSERT_EQ(rig.loopback.count(), 1u);
    rig.loopback.respond(0, FakeHttpClient::ok("{}"));
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_EQ(rig.answers[0].body, "{}");

    HttpRequest r;
    r.url = utteranceUrl;
    const auto scripted = rig.service.send(r, [&](HttpResponse a) { rig.answers.push_back(a); });
    r.url = "http://localhost:6000/storage";
    const auto forwarded = rig.service.send(r, [&](HttpResponse a) { rig.answers.push_back(a); });
    rig.service.cancel(scripted);
    rig.service.cancel(forwarded);
    rig.loopback.respond(1, FakeHttpClient::ok("late"));
    rig.scheduler.advance(5);
    EXPECT_EQ(rig.answers.size(), 1u);
}

TEST(DemoService, AnAnswerDueAfterTheServiceIsGoneIsDropped) {
    ManualScheduler scheduler;
    int answered = 0;
    {
        DemoTranslationService service(scheduler, nullptr, 1);
        HttpRequest r;
        r.url = utteranceUrl;
        service.send(r, [&](HttpResponse) { ++answered; });
    }
    scheduler.advance(5);
    EXPECT_EQ(answered, 0);
}

double rms(const std::string& pcm) {
    double sum = 0;
    const std::size_t n = pcm.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                 (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

TEST(DemoRecording, SpeaksInSentencesWithQuietPausesBetweenThem) {
    const int rate = 16000;
    const int frame = rate / 10;
    const double cycle = DemoAudioSource::sentenceSeconds + DemoAudioSource::pauseSeconds;
    for (int f = 0; f < static_cast<int>(2 * cycle * 10); ++f) {
        const double t = f / 10.0;
        const double inCycle = std::fmod(t, cycle);
        const double level = rms(DemoAudioSource::render(rate, static_cast<std::int64_t>(f) * frame, frame));
        // Every frame of a sentence stands well clear of a quarter of the sentence level;
        // every frame of a pause stays under the silence floor.
        if (inCycle >= 0.1 && inCycle < DemoAudioSource::sentenceSeconds - 0.1)
            EXPECT_GT(level, 500) << "t=" << t;
        else if (inCycle >= DemoAudioSource::sentenceSeconds + 0.1 && inCycle < cycle - 0.1)
            EXPECT_LT(level, 40) << "t=" << t;
    }
}

TEST(DemoRecording, ReadsTheSameInAnyChunking) {
    const std::string whole = DemoAudioSource::render(48000, 1000, 5000);
    EXPECT_EQ(DemoAudioSource::render(48000, 1000, 1234) + DemoAudioSource::render(48000, 2234, 3766), whole);
}

}  // namespace
}  // namespace quelm
