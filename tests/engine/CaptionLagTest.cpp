// How far behind the speech each released line is: from the end of its utterance
// or window to the moment the line is released. Driven through feed(), the virtual
// clock and the service's answers only.
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/TestSignals.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

struct Released {
    std::string src;
    double at = 0;
    std::optional<double> lag;
};

// A running engine whose audio arrives in 100 ms frames with the clock.
struct LagRun {
    ManualScheduler sched;
    FakeHttpClient http{sched};
    std::shared_ptr<WindowTranslator> w;
    std::vector<Released> released;
    std::optional<double> nextLag;
    std::vector<double> sentAt;

    explicit LagRun(const Profile& profile) {
        w = std::make_shared<WindowTranslator>("https://svc.example", [] { return std::nullopt; }, sched, http);
        w->setProfile(profile);
        w->onLag = [this](double seconds) { nextLag = seconds; };
        w->onPair = [this](const std::string& src, const std::string&, std::optional<int>) {
            released.push_back({src, sched.now(), nextLag});
            nextLag.reset();
        };
        w->start(16000, "pt", "en");
    }
    void step(double level) {
        w->feed(bytes(level > 0 ? square(0.1, level) : silence(0.1)));
        sched.advance(0.1);
        while (sentAt.size() < http.count()) sentAt.push_back(sched.now());
    }
    void steps(int n, double level) {
        for (int i = 0; i < n; ++i) step(level);
    }
    void wait(double seconds) { steps(static_cast<int>(seconds * 10 + 0.5), 0); }
};

HttpResponse answer(const std::string& src) {
    return FakeHttpClient::ok(R"({"pairs":[{"src":")" + src + R"(","dst":"x"}]})");
}

}  // namespace

TEST(CaptionLag, AnUtterancesLineIsBehindByTheTimeFromTheEndOfItsSpeechToItsRelease) {
    // The later the answer, the further behind: by exactly the extra wait.
    std::vector<double> lags;
    for (double answerAfter : {0.5, 7.0}) {
        SCOPED_TRACE(answerAfter);
        LagRun r(utteranceProfile);
        r.steps(100, 0);      // ten seconds of silence set the reference level
        r.steps(35, 3000);    // speech from 10.0 to 13.5 s
        r.steps(20, 0);       // the pause closes the utterance and sends it
        ASSERT_EQ(r.http.count(), 1u);
        r.wait(answerAfter - 0.05);
        r.http.respond(0, answer("Bom dia a todos."));
        r.wait(1.0);
        ASSERT_EQ(r.released.size(), 1u);
        ASSERT_TRUE(r.released[0].lag);
        // The utterance ends with the speech plus its short tail.
        const double speechEnd = r.released[0].at - *r.released[0].lag;
        EXPECT_GE(speechEnd, 13.4);
        EXPECT_LE(speechEnd, 13.9);
        lags.push_back(*r.released[0].lag);
    }
    EXPECT_NEAR(lags[1] - lags[0], 6.5, 0.11);
}

TEST(CaptionLag, ALineHeldBehindAnEarlierUtteranceCountsTheWaitToo) {
    LagRun r(utteranceProfile);
    r.steps(100, 0);
    r.steps(35, 3000);
    r.steps(20, 0);
    r.steps(35, 3200);
    r.steps(20, 0);
    ASSERT_EQ(r.http.count(), 2u);
    r.http.respond(1, answer("Segunda."));
    r.wait(4.0);
    EXPECT_TRUE(r.released.empty()) << "the second line waits for the first";
    r.http.respond(0, answer("Primeira."));
    r.wait(3.0);
    ASSERT_EQ(r.released.size(), 2u);
    ASSERT_TRUE(r.released[0].lag && r.released[1].lag);
    // The second utterance's speech ended 5.5 s after the first one's.
    EXPECT_NEAR((r.released[1].at - *r.released[1].lag) - (r.released[0].at - *r.released[0].lag), 5.5, 0.11);
    EXPECT_GT(*r.released[1].lag, 5.0) << "it was answered early but shown only after the first";
}

TEST(CaptionLag, AWindowsLinesAreBehindByTheTimeSinceTheWindowWasTaken) {
    LagRun r(windowProfile);
    r.steps(51, 3000);  // the first step at 5 s takes the window and sends it
    ASSERT_EQ(r.http.count(), 1u);
    const double taken = r.sentAt[0];
    r.steps(39, 3000);
    // The window's last line may still be growing: it waits for more; the one before it lands.
    r.http.respond(0, FakeHttpClient::ok(
                          R"({"pairs":[{"src":"Bom dia a todos.","dst":"x"},{"src":"Obrigado por virem.","dst":"y"}]})"));
    r.steps(10, 3000);
    ASSERT_GE(r.released.size(), 1u);
    EXPECT_EQ(r.released[0].src, "Bom dia a todos.");
    ASSERT_TRUE(r.released[0].lag);
    EXPECT_NEAR(r.released[0].at - *r.released[0].lag, taken, 0.11);
    EXPECT_NEAR(*r.released[0].lag, 4.0, 0.21);
}
