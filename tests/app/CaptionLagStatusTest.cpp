// When captions fall behind the speech the status says how far, and it clears when
// they catch up; texts that say more (errors, an outage, a file problem) stay.
#include "app/HeadlessRun.h"
#include "tests/app/ModelFixture.h"

#include <cmath>
#include <cstdio>

namespace quelm {
namespace {

class CaptionLagStatus : public ModelFixture {
protected:
    // A line the engine released `lag` seconds after its speech ended.
    void lateLine(double lag, const std::string& text = "Bom dia.") {
        engine().onLag(lag);
        pair(text, text + " (en)");
    }
};

TEST_F(CaptionLagStatus, SaysHowFarBehindPastThreeSecondsAndClearsOnCatchUp) {
    makeModel();
    model->setInputSource(InputSource::mic);
    startListening();
    const QString listening = QStringLiteral("listening to the microphone");
    struct Step {
        double lag;
        const char* status;  // nullptr: the listening status
    };
    for (const Step& s : {Step{2.9, nullptr}, Step{3.0, nullptr}, Step{3.2, "captions 3 s behind"},
                          Step{6.4, "captions 6 s behind"}, Step{12.6, "captions 13 s behind"},
                          Step{1.1, nullptr}, Step{7.0, "captions 7 s behind"}}) {
        lateLine(s.lag);
        EXPECT_EQ(model->status(), s.status ? QString::fromUtf8(s.status) : listening) << s.lag;
        ASSERT_TRUE(model->lastLineLag());
        EXPECT_DOUBLE_EQ(*model->lastLineLag(), s.lag);
    }
    // A line whose speech end is unknown says nothing about the lag.
    pair("Sem medida.", "No measure.");
    EXPECT_FALSE(model->lastLineLag());
    EXPECT_EQ(model->status(), QStringLiteral("captions 7 s behind"));
}

TEST_F(CaptionLagStatus, LeavesErrorsAndTheOutageInPlace) {
    makeModel();
    model->setInputSource(InputSource::mic);
    startListening();
    engine().onError("service error 500");
    scheduler.runUntilIdle();
    lateLine(8.0);
    EXPECT_EQ(model->status(), QStringLiteral("error: service error 500"));
    lateLine(1.0);
    EXPECT_EQ(model->status(), QStringLiteral("error: service error 500")) << "a catch-up does not clear an error";

    engine().onService(true);
    scheduler.runUntilIdle();
    lateLine(20.0);
    EXPECT_EQ(model->status(), QStringLiteral("translation service is down — retrying…"));
    engine().onService(false);
    scheduler.runUntilIdle();
    lateLine(9.0);
    EXPECT_EQ(model->status(), QStringLiteral("captions 9 s behind"));
    // The outage shows over the lag text.
    engine().onService(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), QStringLiteral("translation service is down — retrying…"));
}

TEST_F(CaptionLagStatus, TheRealEngineMeasuresFromTheWindowItAnswered) {
    makeModel();
    model->setInputSource(InputSource::mic);
    startListening();
    // Loud audio at the microphone's rate, with the clock.
    const int rate = micTap->sampleRate();
    auto tone = [&](int index) {
        std::vector<std::int16_t> s;
        for (int i = 0; i < rate / 10; ++i)
            s.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * (index * rate / 10 + i) / rate)));
        return pcmOf(s);
    };
    int frame = 0;
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            micTap->deliver(tone(frame++));
            scheduler.advance(0.1);
        }
    };
    const auto answer = R"({"pairs":[{"src":"Bom dia a todos.","dst":"Good morning, everyone."},)"
                        R"({"src":"E mais","dst":"And more"}]})";
    play(51);  // the window step at 5 s sends
    ASSERT_EQ(http.count(), 1u);
    play(60);  // six seconds later the answer comes
    ASSERT_TRUE(http.respondNext(FakeHttpClient::ok(answer)));
    scheduler.runUntilIdle();
    ASSERT_EQ(model->lines().size(), 1u);
    EXPECT_EQ(model->status(), QStringLiteral("captions 6 s behind"));

    // The next window is answered at once: caught up.
    while (http.count() < 2) play(1);
    http.respond(1, FakeHttpClient::ok(R"({"pairs":[{"src":"Obrigado por virem.","dst":"Thanks for coming."},)"
                                       R"({"src":"Vamos","dst":"Let's"}]})"));
    play(15);  // lines follow each other at a reading pace
    ASSERT_GE(model->lines().size(), 2u);
    EXPECT_EQ(model->status(), QStringLiteral("listening to the microphone"));
}

TEST_F(CaptionLagStatus, HeadlessShowLagPrintsEachCaptionsLag) {
    makeModel();
    model->setInputSource(InputSource::mic);
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    HeadlessRun run(*model, scheduler, out);
    run.setShowLag(true);
    run.begin(std::nullopt);
    scheduler.runUntilIdle();
    ASSERT_TRUE(micTap->succeed());
    scheduler.runUntilIdle();
    lateLine(4.3, "Olá.");
    pair("Sem medida.", "No measure.");
    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    EXPECT_NE(text.find("Olá. (en)  ⟵  Olá.  (lag 4.3 s)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("No measure.  ⟵  Sem medida.  (lag unknown)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-- captions 4 s behind\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quelm
