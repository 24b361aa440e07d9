// The model with the real engine: the finishing phase, its time limit, a lost
// source and the service's health, driven through real requests and answers.
#include "tests/app/ModelFixture.h"

#include <QFile>

#include <cmath>

namespace quelm {
namespace {

// 100 ms of a loud tone at the microphone's rate: well above the silence gate.
std::string toneChunk(int rate, int index) {
    std::vector<std::int16_t> s;
    const int n = rate / 10;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * (index * n + i) / rate)));
    return pcmOf(s);
}

class ModelWithEngine : public ModelFixture {
protected:
    // Listening to the microphone (window mode) with one window request sent.
    void listenUntilTheFirstRequest() {
        makeModel();
        model->setInputSource(InputSource::mic);
        startListening();
        for (int i = 0; i < 60; ++i) micTap->deliver(toneChunk(micTap->sampleRate(), i));
        scheduler.advance(5.0);
        ASSERT_GE(http.count(), 1u);
    }
    static HttpResponse pairs(const std::string& json) { return FakeHttpClient::ok(R"({"pairs": )" + json + "}"); }
};

TEST_F(ModelWithEngine, StopWaitsForTheAnswersStillOnTheirWayAndKeepsTheirLines) {
    listenUntilTheFirstRequest();
    model->stop();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    EXPECT_TRUE(model->finishing());
    EXPECT_EQ(model->status(), QStringLiteral("finishing…"));

    while (http.unanswered() > 0) http.respondNext(pairs(R"([{"src": "Bom dia a todos.", "dst": "Good morning, everyone."}])"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral("stopped"));
    ASSERT_EQ(model->lines().size(), 1u);
    EXPECT_EQ(model->lines()[0].dst, QStringLiteral("Good morning, everyone."));
    QFile txt(filePath(model->sessionName() + QStringLiteral(".txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll(), QByteArray("Good morning, everyone.\nBom dia a todos."));
}

TEST_F(ModelWithEngine, AFinishWithoutAnswersEndsAfterTwentySeconds) {
    listenUntilTheFirstRequest();
    model->stop();
    scheduler.advance(19.9);
    EXPECT_TRUE(model->finishing());
    scheduler.advance(0.2);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral("stopped"));
}

TEST_F(ModelWithEngine, ALostSourceEndsAtOnceAndLateAnswersAddNothing) {
    listenUntilTheFirstRequest();
    micTap->reportStopped("the microphone changed");
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral("audio capture stopped: the microphone changed"));
    http.respondNext(pairs(R"([{"src": "Tarde demais.", "dst": "Too late."}])"));
    scheduler.advance(30);
    EXPECT_TRUE(model->lines().empty());
}

TEST_F(ModelWithEngine, TheServiceHealthShowsInTheStatus) {
    listenUntilTheFirstRequest();
    http.respondNext(FakeHttpClient::status(500, R"({"error": "overloaded"})"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("error: "))) << model->status().toStdString();
    for (int i = 60; i < 110; ++i) micTap->deliver(toneChunk(micTap->sampleRate(), i));
    scheduler.advance(5.0);
    ASSERT_TRUE(http.respondNext(FakeHttpClient::transport("The request timed out.")));
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), QStringLiteral("translation service is down — retrying…"));
    for (int i = 110; i < 160; ++i) micTap->deliver(toneChunk(micTap->sampleRate(), i));
    scheduler.advance(5.0);
    ASSERT_TRUE(http.respondNext(pairs("[]")));
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), QStringLiteral("listening to the microphone"));
}

// Speech the service never took by the end of the finish stays told after the
// session ends, instead of a plain "stopped".
TEST_F(ModelWithEngine, SpeechTheServiceNeverTookIsToldWhenTheSessionEnds) {
    makeModel();
    model->setInputSource(InputSource::system);
    startListening();
    const int rate = systemTap->sampleRate();
    // Three seconds of sound, then a pause long enough to cut an utterance.
    for (int i = 0; i < 30; ++i) systemTap->deliver(toneChunk(rate, i));
    for (int i = 0; i < 20; ++i) systemTap->deliver(pcmOf(std::vector<std::int16_t>(rate / 10, 0)));
    scheduler.advance(1.0);
    ASSERT_GE(http.count(), 1u);
    model->stop();
    // Every try fails: the finish limit gives the utterance up.
    for (int step = 0; step < 250 && model->running(); ++step) {
        while (http.unanswered() > 0) http.respondNext(FakeHttpClient::status(503));
        scheduler.advance(0.1);
    }
    EXPECT_FALSE(model->running());
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("couldn't translate "))) << model->status().toStdString();
}

}  // namespace
}  // namespace quelm
