// Utterance mode against a slow or failing service: lines in spoken order,
// retries with back-off, the bounded outage queue and the finish limit. Driven
// through feed(), the virtual clock and the service's answers only.
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/TestSignals.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

// Utterance k is spoken at a level of its own, so a request's audio tells which it is.
double levelOf(int k) { return 2000.0 + 100.0 * k; }

HttpResponse lineFor(int k) {
    return FakeHttpClient::ok(R"({"pairs":[{"src":"Line )" + std::to_string(k) + R"(.","dst":"Linha )" +
                              std::to_string(k) + R"(."}]})");
}

// A running utterance-mode engine whose service answers are given by hand or by `service`.
struct Listening {
    ManualScheduler sched;
    FakeHttpClient http{sched};
    std::shared_ptr<WindowTranslator> w;
    // "pair:Line 2.", "error:service error 503", "service:down", "service:up", "lost"
    std::vector<std::string> log;
    std::vector<double> lost;
    std::vector<double> sentAt;  // when each request left
    // When set, answers each request as soon as it is sent (nothing: leaves it unanswered).
    std::function<std::optional<HttpResponse>(int utterance, int attempt)> service;
    std::vector<int> attempts = std::vector<int>(64, 0);
    std::size_t answered = 0;

    Listening() {
        w = std::make_shared<WindowTranslator>("https://svc.example", [] { return std::nullopt; }, sched, http);
        w->setProfile(utteranceProfile);
        w->onPair = [this](const std::string& src, const std::string&, std::optional<int>) {
            log.push_back("pair:" + src);
        };
        w->onError = [this](const std::string& m) { log.push_back("error:" + m); };
        w->onService = [this](bool down) { log.push_back(down ? "service:down" : "service:up"); };
        w->onSpeechLost = [this](double seconds) {
            log.push_back("lost");
            lost.push_back(seconds);
        };
        w->start(16000, "en", "pt");
        // Ten seconds of silence first: the reference level then slides with every frame.
        for (int i = 0; i < 100; ++i) step(0);
    }

    // Which utterance a request carries: the peak of its audio (WAV, no encoder given).
    int utteranceOf(std::size_t index) const {
        const Samples audio = fromBytes(http.request(index).body.substr(44));
        int peak = 0;
        for (auto s : audio) peak = std::max(peak, std::abs(int(s)));
        return static_cast<int>(std::lround((peak - 2000.0) / 100.0));
    }

    void noteSends() {
        while (sentAt.size() < http.count()) sentAt.push_back(sched.now());
        if (!service) return;
        for (; answered < http.count(); ++answered) {
            const int k = utteranceOf(answered);
            auto r = service(k, ++attempts[static_cast<std::size_t>(k)]);
            if (!r) break;
            http.respond(answered, *r);
        }
    }
    // One 100 ms frame at level a; the clock moves with the audio.
    void step(double a) {
        w->feed(bytes(a > 0 ? square(0.1, a) : silence(0.1)));
        sched.advance(0.1);
        noteSends();
    }
    void wait(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) {
            sched.advance(0.1);
            noteSends();
        }
    }
    // 3.5 s of speech, then 2 s of silence: the utterance (about 4 s with its lead-in
    // and tail) is cut at the pause and sent.
    void speak(int k) {
        for (int i = 0; i < 35; ++i) step(levelOf(k));
        for (int i = 0; i < 20; ++i) step(0);
    }
    std::vector<std::string> pairs() const {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.rfind("pair:", 0) == 0) out.push_back(e.substr(5));
        return out;
    }
    std::size_t countOf(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
    }
};

TEST(UtteranceDelivery, ASlowAnswerHoldsTheLinesAfterIt) {
    Listening r;
    r.speak(1);
    r.speak(2);
    r.speak(3);
    ASSERT_EQ(r.http.count(), 3u);
    ASSERT_EQ(r.utteranceOf(0), 1);
    r.http.respond(1, lineFor(2));
    r.http.respond(2, lineFor(3));
    r.wait(1.0);
    EXPECT_TRUE(r.pairs().empty()) << "lines 2 and 3 wait for line 1";
    EXPECT_LT(r.sched.now() - r.sentAt[0], 15.0);

    r.http.respond(0, lineFor(1));
    r.wait(5.0);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 1.", "Line 2.", "Line 3."}));
    EXPECT_EQ(r.http.count(), 3u) << "nothing is sent twice";
}

TEST(UtteranceDelivery, HeldLinesFollowWhenTheSlowAnswerIsRefusedAndItIsNotSentAgain) {
    HttpResponse refusedKey = FakeHttpClient::transport("your server refused the key (401)");
    refusedKey.refused = true;
    const std::vector<std::pair<HttpResponse, std::string>> refusals = {
        {FakeHttpClient::status(400), "service error 400"},
        {FakeHttpClient::status(401), "service error 401"},
        {FakeHttpClient::status(403), "service error 403"},
        // A stand-in for the service that tells the refusal in its own words.
        {refusedKey, "your server refused the key (401)"},
    };
    for (const auto& [refusal, message] : refusals) {
        SCOPED_TRACE(message);
        Listening r;
        r.speak(1);
        r.speak(2);
        ASSERT_EQ(r.http.count(), 2u);
        r.http.respond(1, lineFor(2));
        r.wait(0.5);
        EXPECT_TRUE(r.pairs().empty());
        r.http.respond(0, refusal);
        r.wait(0.5);
        EXPECT_EQ(r.log, (std::vector<std::string>{"error:" + message, "pair:Line 2."}));
        r.wait(120.0);
        EXPECT_EQ(r.http.count(), 2u) << "a refused request is not retried";
        EXPECT_TRUE(r.lost.empty()) << "the refusal was reported as an error already";
    }
}

TEST(UtteranceDelivery, HeldLinesFollowWhenTheSlowAnswerRunsPastItsTimeOutAndItsOwnComeLater) {
    Listening r;
    r.speak(1);
    r.speak(2);
    r.http.respond(1, lineFor(2));
    const double timeoutAt = r.sentAt[0] + 15.0;
    r.wait(timeoutAt - r.sched.now() - 0.2);
    EXPECT_TRUE(r.pairs().empty()) << "still within the first request's time-out";
    r.wait(0.3);
    EXPECT_EQ(r.pairs(), std::vector<std::string>{"Line 2."});

    // The client gives up on it: it is sent again, with the same audio, a second later.
    r.http.respond(0, FakeHttpClient::transport("The request timed out."));
    r.wait(0.9);
    EXPECT_EQ(r.http.count(), 2u);
    r.wait(0.2);
    ASSERT_EQ(r.http.count(), 3u);
    EXPECT_EQ(r.http.request(2).body, r.http.request(0).body);
    r.http.respond(2, lineFor(1));
    r.wait(2.0);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 2.", "Line 1."})) << "late, but not lost";
    EXPECT_EQ(r.countOf("error:The request timed out."), 1u);
}

TEST(UtteranceDelivery, TransientFailuresAreRetriedWithBackOffAndTheServiceHealthIsReportedAsBefore) {
    struct Case {
        const char* what;
        HttpResponse failure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"503", FakeHttpClient::status(503), "service error 503"},
        {"500", FakeHttpClient::status(500), "service error 500"},
        {"429", FakeHttpClient::status(429, R"({"error":"slow down"})"), "service error 429"},
        {"transport", FakeHttpClient::transport("Could not connect to the server."), "Could not connect to the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Listening r;
        r.speak(1);
        ASSERT_EQ(r.http.count(), 1u);
        // Three failures: retries 1 s, 2 s and 4 s after each.
        for (std::size_t n = 0; n < 3; ++n) {
            r.http.respond(n, c.failure);
            const double failedAt = r.sched.now();
            r.sched.runUntil([&] { return r.http.count() > n + 1; }, 30.0);
            ASSERT_EQ(r.http.count(), n + 2);
            EXPECT_NEAR(r.sched.now() - failedAt, std::pow(2.0, double(n)), 1e-9);
            EXPECT_EQ(r.http.request(n + 1).body, r.http.request(0).body) << "the same audio";
        }
        r.http.respond(3, lineFor(1));
        r.wait(2.0);
        EXPECT_EQ(r.log, (std::vector<std::string>{"error:" + c.message, "service:down", "service:up", "pair:Line 1."}));
        r.wait(60.0);
        EXPECT_EQ(r.http.count(), 4u);
    }
}

TEST(UtteranceDelivery, TwoFailedUtterancesInARowLoseNothingAndKeepTheirOrder) {
    Listening r;
    r.speak(1);
    r.speak(2);
    r.speak(3);
    r.http.respond(0, FakeHttpClient::status(503));
    r.http.respond(1, FakeHttpClient::status(500));
    r.http.respond(2, lineFor(3));
    r.wait(0.2);
    EXPECT_EQ(r.log, (std::vector<std::string>{"error:service error 503", "service:down", "service:up"}));
    // The service answered again: both go out at once, in order.
    ASSERT_EQ(r.http.count(), 5u);
    EXPECT_EQ(r.utteranceOf(3), 1);
    EXPECT_EQ(r.utteranceOf(4), 2);
    r.http.respond(4, lineFor(2));
    r.wait(1.0);
    EXPECT_TRUE(r.pairs().empty());
    r.http.respond(3, lineFor(1));
    r.wait(5.0);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 1.", "Line 2.", "Line 3."}));
    EXPECT_TRUE(r.lost.empty());
}

TEST(UtteranceDelivery, WhileTheServiceIsDownOneUtteranceAtATimeAsksIt) {
    Listening r;
    bool down = true;
    r.service = [&](int k, int) { return down ? FakeHttpClient::status(503) : lineFor(k); };
    for (int k = 1; k <= 4; ++k) r.speak(k);
    const std::size_t sentWhileDown = r.http.count();
    for (std::size_t i = 0; i < sentWhileDown; ++i) EXPECT_EQ(r.utteranceOf(i), 1) << "request " << i;
    down = false;
    r.wait(10.0);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 1.", "Line 2.", "Line 3.", "Line 4."}));
    EXPECT_EQ(r.http.count(), sentWhileDown + 4);
    EXPECT_EQ(r.countOf("service:down"), 1u);
    EXPECT_EQ(r.countOf("service:up"), 1u);
}

TEST(UtteranceDelivery, AnOutageLongerThanTheQueueGivesUpTheOldestSpeechAndSaysSoOnce) {
    Listening r;
    bool down = true;
    r.service = [&](int k, int) { return down ? FakeHttpClient::status(503) : lineFor(k); };
    const int spoken = 32;  // 32 x 4 s of speech: more than two minutes
    for (int k = 1; k <= spoken; ++k) r.speak(k);
    EXPECT_TRUE(r.lost.empty()) << "told when the service is back, not piecemeal";
    down = false;
    r.wait(60.0);

    ASSERT_EQ(r.lost.size(), 1u);
    ASSERT_EQ(r.countOf("lost"), 1u);
    const auto shown = r.pairs();
    ASSERT_FALSE(shown.empty());
    // The oldest speech is given up, the newest two minutes are shown whole and in order.
    std::vector<int> numbers;
    for (const auto& s : shown) numbers.push_back(std::stoi(s.substr(5)));
    const int first = numbers.front();
    EXPECT_GT(first, 1);
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], first + static_cast<int>(i));
    EXPECT_EQ(numbers.back(), spoken);
    const double perUtterance = r.lost[0] / (first - 1);
    EXPECT_NEAR(perUtterance, 4.1, 0.15);
    EXPECT_LE(perUtterance * static_cast<double>(numbers.size()), 120.0);
    EXPECT_GT(perUtterance * static_cast<double>(numbers.size() + 1), 120.0) << "no more is given up than needed";
    // The status reads: back, then how much was r.lost, then the lines.
    const auto up = std::find(r.log.begin(), r.log.end(), "service:up");
    ASSERT_NE(up, r.log.end());
    EXPECT_EQ(*(up + 1), "lost");
}

TEST(UtteranceDelivery, FinishWaitsForRetriesAndGivesUpWhatCannotBeSentByTheLimit) {
    Listening r;
    // The service recovers within the limit: everything is shown, nothing lost.
    r.service = [&](int k, int attempt) { return attempt == 1 ? FakeHttpClient::status(503) : lineFor(k); };
    r.speak(1);
    r.speak(2);
    int done = 0;
    r.w->finish([&] { ++done; });
    EXPECT_EQ(done, 0) << "utterances waiting for a retry count like requests in flight";
    r.wait(10.0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 1.", "Line 2."}));
    EXPECT_TRUE(r.lost.empty());
}

TEST(UtteranceDelivery, FinishGivesUpAtItsLimitShowsWhatWasAnsweredAndTellsTheRest) {
    Listening r;
    r.speak(1);
    r.speak(2);
    r.http.respond(1, lineFor(2));
    r.http.respond(0, FakeHttpClient::status(503));
    r.wait(0.1);
    int done = 0;
    const double finishedAt = r.sched.now();
    r.w->finish([&] {
        ++done;
        r.log.push_back("done");
    });
    EXPECT_EQ(done, 0) << "utterance 1 waits for its retry";
    // From here on the service fails everything.
    r.answered = r.http.count();
    r.service = [](int, int) { return FakeHttpClient::status(503); };
    r.wait(19.8);
    EXPECT_EQ(done, 0);
    EXPECT_GT(r.http.count(), 3u) << "retries go on while the run finishes";
    r.wait(0.2);
    ASSERT_EQ(done, 1);
    EXPECT_NEAR(r.sched.now() - finishedAt, 20.0, 0.11);
    ASSERT_EQ(r.lost.size(), 1u);
    EXPECT_NEAR(r.lost[0], 4.1, 0.15) << "utterance 1 only";
    // Line 2, held behind utterance 1, is shown when the run ends; then the loss; then the completion.
    const std::vector<std::string> tail(r.log.end() - 3, r.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"pair:Line 2.", "lost", "done"}));
}

TEST(UtteranceDelivery, AHealthyServiceSeesOneRequestPerUtteranceAndNoTimersLinger) {
    Listening r;
    r.service = [&](int k, int) { return lineFor(k); };
    for (int k = 1; k <= 3; ++k) r.speak(k);
    r.wait(5.0);
    EXPECT_EQ(r.http.count(), 3u);
    EXPECT_EQ(r.pairs(), (std::vector<std::string>{"Line 1.", "Line 2.", "Line 3."}));
    EXPECT_TRUE(r.lost.empty());
    EXPECT_EQ(r.countOf("service:down"), 0u);
}

}  // namespace
