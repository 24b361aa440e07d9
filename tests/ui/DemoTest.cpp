// The offline demo's network, and its built-in recording against the simulated service
// that knows it.
#include "engine/Base64.h"
#include "demo/DemoAudioSource.h"
#include "demo/DemoNetwork.h"
#include "demo/DemoRecording.h"
#include "demo/DemoScript.h"
#include "engine/ManualScheduler.h"
#include "engine/WavEncoder.h"
#include "sim/SimService.h"
#include "tests/fakes/FakeHttpClient.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace quelm {
namespace {

struct NetworkRig {
    ManualScheduler scheduler;
    FakeHttpClient translation{scheduler};
    FakeHttpClient loopback{scheduler};
    DemoNetwork network{scheduler, &translation, &loopback, 41};
    std::vector<HttpResponse> answers;

    std::uint64_t send(const std::string& url) {
        HttpRequest r;
        r.url = url;
        return network.send(std::move(r), [this](HttpResponse a) { answers.push_back(std::move(a)); });
    }
};

TEST(DemoNetwork, SendsEachRequestWhereTheDemoAnswersIt) {
    NetworkRig rig;
    rig.send("https://api.quelm.app/api/listen-translate?source=pt&target=en&model=flash");
    rig.send("http://127.0.0.1:5555/auth/v1/token?grant_type=pkce");
    rig.send("https://quelm.app/linux/version.json");
    rig.send("https://example.com/anything");
    ASSERT_EQ(rig.translation.count(), 1u);
    ASSERT_EQ(rig.loopback.count(), 1u);
    rig.translation.respond(0, FakeHttpClient::ok(R"({"pairs":[]})"));
    rig.loopback.respond(0, FakeHttpClient::ok("{}"));
    rig.scheduler.advance(1);
    ASSERT_EQ(rig.answers.size(), 4u);
    EXPECT_EQ(rig.answers[0].body, R"({"pairs":[]})");
    EXPECT_EQ(rig.answers[1].body, "{}");
    const auto document = nlohmann::json::parse(rig.answers[2].body);
    EXPECT_EQ(document["build"], 42);  // newer than the running build, so the banner shows
    EXPECT_TRUE(document["version"].is_string());
    EXPECT_EQ(document["url"], "https://quelm.app/releases");
    EXPECT_TRUE(rig.answers[3].transportError.has_value());
}

TEST(DemoNetwork, ASimulatedServiceOnThisComputerIsReachedThroughTheLoopback) {
    NetworkRig rig;
    rig.send("http://127.0.0.1:8080/api/listen-translate?source=pt&target=en&model=flash");
    EXPECT_EQ(rig.loopback.count(), 1u);
    EXPECT_EQ(rig.translation.count(), 0u);
}

TEST(DemoNetwork, CancelledAndOrphanedRequestsAreNeverAnswered) {
    NetworkRig rig;
    const auto forwarded = rig.send("https://api.quelm.app/api/listen-translate?source=pt&target=en&model=flash");
    const auto document = rig.send("https://quelm.app/linux/version.json");
    rig.network.cancel(forwarded);
    rig.network.cancel(document);
    rig.translation.respond(0, FakeHttpClient::ok("late"));
    rig.scheduler.advance(5);
    EXPECT_TRUE(rig.answers.empty());

    int answered = 0;
    {
        DemoNetwork gone(rig.scheduler, nullptr, nullptr, 1);
        HttpRequest r;
        r.url = "https://quelm.app/linux/version.json";
        gone.send(r, [&](HttpResponse) { ++answered; });
    }
    rig.scheduler.advance(5);
    EXPECT_EQ(answered, 0);
}

// RMS of seconds [from, from + seconds) of one time round at 16 kHz, in 16-bit units.
double rms(const std::vector<float>& loop, double from, double seconds) {
    const auto first = static_cast<std::size_t>(std::llround(from * 16000));
    const auto n = static_cast<std::size_t>(std::llround(seconds * 16000));
    double sum = 0;
    for (std::size_t i = first; i < first + n && i < loop.size(); ++i) sum += 32768.0 * loop[i] * 32768.0 * loop[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// The engine cuts utterances where 1.5 s of frames (100 ms) stay below a quarter of the
// loudest recent 2-second stretch, or below its silence floor of 40.
TEST(DemoRecording, SpeaksInSentencesWithQuietPausesBetweenThem) {
    ASSERT_EQ(DemoRecording::sentences().size(), DemoScript::lines().size());
    std::vector<float> loop = DemoRecording::twoRounds16k();
    loop.resize(loop.size() / 2);
    double loudest = 0;
    for (double t = 0; t + 2 < DemoRecording::loopSeconds(); t += 0.5) loudest = std::max(loudest, rms(loop, t, 2));
    for (const auto& s : DemoRecording::sentences()) {
        for (double t = s.start + 0.1; t < s.start + s.length - 0.1; t += 0.1)
            EXPECT_GT(rms(loop, t, 0.1), 0.3 * loudest) << "t=" << t;
        for (double t = s.start + s.length + 0.1; t < s.start + s.length + DemoRecording::pauseSeconds - 0.1; t += 0.1)
            EXPECT_LT(rms(loop, t, 0.1), 40) << "t=" << t;
    }
}

TEST(DemoRecording, PlaysRoundAndRoundAndReadsTheSameInAnyChunking) {
    const std::string whole = DemoRecording::render(48000, 1000, 5000);
    EXPECT_EQ(DemoRecording::render(48000, 1000, 1234) + DemoRecording::render(48000, 2234, 3766), whole);
    const auto loop = std::llround(DemoRecording::loopSeconds() * 44100);
    EXPECT_EQ(DemoRecording::render(44100, 3 * loop + 777, 2000), DemoRecording::render(44100, 777, 2000));
}

// The user's replies fall in the conversation's pauses, clear of its sentences, so that
// in a "Both" session the two voices take turns.
TEST(DemoRecording, TheUsersRepliesFallInTheConversationsPauses) {
    const auto& conversation = DemoRecording::sentences();
    const auto& replies = DemoRecording::sentences(DemoRecording::Voice::user);
    ASSERT_EQ(replies.size(), DemoScript::replies().size());
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const auto& answered = conversation[DemoScript::replies()[k].after];
        const double pauseEnd = answered.start + answered.length + DemoRecording::pauseSeconds;
        EXPECT_GE(replies[k].start, answered.start + answered.length + 0.2) << k;
        EXPECT_LE(replies[k].start + replies[k].length, pauseEnd - 0.2) << k;
    }
}

// The first chunk a source delivers once started.
std::string firstChunk(DemoAudioSource& source) {
    std::promise<std::string> chunk;
    std::once_flag once;
    source.onPCM = [&](std::string_view pcm) { std::call_once(once, [&] { chunk.set_value(std::string(pcm)); }); };
    source.start([](std::string) {});
    auto future = chunk.get_future();
    const bool arrived = future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    source.stop();
    return arrived ? future.get() : std::string();
}

// The microphone hears the conversation, as in a room, unless the computer's audio plays
// it too: then it is the user on headphones, saying the replies.
TEST(DemoAudioSource, TheMicrophonePlaysTheUserBesideTheComputersAudio) {
    auto computerPlaying = std::make_shared<std::atomic<int>>(0);
    DemoAudioSource computer(48000, 1.0, DemoAudioSource::Side::computer, computerPlaying);
    DemoAudioSource mic(44100, 1.0, DemoAudioSource::Side::microphone, computerPlaying);
    const int chunk = static_cast<int>(44100 * DemoAudioSource::chunkSeconds);
    const std::string conversation = DemoRecording::render(44100, 0, chunk);
    const std::string user = DemoRecording::render(44100, 0, chunk, DemoRecording::Voice::user);
    ASSERT_NE(conversation, user);

    EXPECT_EQ(firstChunk(mic), conversation);
    computer.onPCM = [](std::string_view) {};
    computer.start([](std::string) {});
    EXPECT_EQ(firstChunk(mic), user);
    computer.stop();
    computer.stop();  // a second stop counts nothing twice
    EXPECT_EQ(firstChunk(mic), conversation);
}

// An utterance request for seconds [from, to) of a recording, as the engine sends it.
sim::RequestParts utteranceRequest(double from, double to, DemoRecording::Voice voice) {
    const int rate = 16000;
    const std::string pcm =
        DemoRecording::render(rate, std::llround(from * rate), static_cast<int>((to - from) * rate), voice);
    sim::RequestParts r;
    r.method = "POST";
    r.target = "/api/listen-translate?source=pt&target=en&model=flash&mode=utterance";
    r.headers = {{"Authorization", "Bearer demo"}, {"X-Quelm-Shown", base64Encode("[]")}, {"Content-Type", "audio/wav"}};
    r.body = encodeWav(pcm, rate);
    return r;
}

// The simulated service tells every sentence, of either voice, from the others by its
// sound alone: each utterance, however often the recording has come round, is answered
// with its own line.
TEST(DemoRecording, TheSimulatedServiceHearsEachSentenceAsItsLine) {
    sim::SimService service(DemoRecording::serviceTimeline(),
                            std::make_shared<const sim::SourceRecording>(DemoRecording::serviceRecording()), {});
    std::vector<DemoLine> replies;
    for (const DemoReply& reply : DemoScript::replies()) replies.push_back(reply.line);
    const struct {
        DemoRecording::Voice voice;
        const std::vector<DemoLine>& script;
    } voices[] = {{DemoRecording::Voice::conversation, DemoScript::lines()},
                  {DemoRecording::Voice::user, replies}};
    const double loop = DemoRecording::loopSeconds();
    for (const auto& [voice, script] : voices) {
        for (std::size_t k = 0; k < script.size(); ++k) {
            const auto& s = DemoRecording::sentences(voice)[k];
            // The third time round, as the engine hears it: a little before and after.
            const double from = 2 * loop + s.start - 0.4;
            const double to = 2 * loop + s.start + s.length + 0.3;
            const sim::SimAnswer answer = service.answer(utteranceRequest(from, to, voice), 0);
            ASSERT_EQ(answer.status, 200) << answer.body;
            const auto pairs = nlohmann::json::parse(answer.body)["pairs"];
            if (pairs.size() != 1u) {
                ADD_FAILURE() << "voice " << static_cast<int>(voice) << " sentence " << k << ": " << answer.body;
                continue;
            }
            EXPECT_EQ(pairs[0]["src"], script[k].src);
            EXPECT_EQ(pairs[0]["dst"], script[k].dst);
            if (script[k].speaker)
                EXPECT_EQ(pairs[0]["speaker"], *script[k].speaker);
            else
                EXPECT_FALSE(pairs[0].contains("speaker") && !pairs[0]["speaker"].is_null()) << pairs[0].dump();
        }
    }
}

}  // namespace
}  // namespace quelm
