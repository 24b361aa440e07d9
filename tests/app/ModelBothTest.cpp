// A "Both" session: this computer's audio and the microphone heard side by side
// by two real engines, answered through the fake service on the virtual clock.
#include "tests/app/ModelFixture.h"

#include "app/HeadlessRun.h"
#include "app/StatusTexts.h"

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <set>

namespace quelm {
namespace {

// 100 ms of a loud tone at a rate, or of silence.
std::string toneChunk(int rate, int index) {
    std::vector<std::int16_t> s;
    const int n = rate / 10;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * (index * n + i) / rate)));
    return pcmOf(s);
}
std::string silentChunk(int rate) { return pcmOf(std::vector<std::int16_t>(rate / 10, 0)); }

class BothSession : public ModelFixture {
protected:
    void startBoth() {
        makeModel();
        model->setInputId(QStringLiteral("both"));
        model->start();
        scheduler.runUntilIdle();
        ASSERT_EQ(systemTap->starts, 1);
        ASSERT_EQ(micTap->starts, 1);
        ASSERT_TRUE(systemTap->succeed());
        ASSERT_TRUE(micTap->succeed());
        scheduler.runUntilIdle();
        ASSERT_TRUE(model->running());
    }

    // Real time passing: each 100 ms both sides deliver a chunk, the speaking one a tone
    // (both, when the microphone hears the other side too).
    void speak(FakeAudioSource* speaker, double seconds, double pauseAfter, bool echoed = false) {
        const int speaking = static_cast<int>(std::lround(seconds * 10));
        const int total = speaking + static_cast<int>(std::lround(pauseAfter * 10));
        for (int i = 0; i < total; ++i) {
            for (FakeAudioSource* tap : {systemTap, micTap}) {
                const bool loud = (tap == speaker || echoed) && i < speaking;
                tap->deliver(loud ? toneChunk(tap->sampleRate(), chunkIndex_++) : silentChunk(tap->sampleRate()));
            }
            scheduler.advance(0.1);
        }
    }

    static bool isUtterance(const HttpRequest& r) { return r.url.find("mode=utterance") != std::string::npos; }

    // Answers every request of one side not answered yet: the heard line, or nothing.
    int answer(bool systemSide, const std::string& src, const std::string& dst) {
        int answered = 0;
        for (std::size_t i = 0; i < http.count(); ++i) {
            if (answered_.count(i) || isUtterance(http.request(i)) != systemSide) continue;
            answered_.insert(i);
            http.respond(i, FakeHttpClient::ok(src.empty() ? R"({"pairs": []})"
                                                           : R"({"pairs": [{"src": ")" + src + R"(", "dst": ")" + dst + R"("}]})"));
            ++answered;
        }
        return answered;
    }

    std::vector<std::pair<std::string, bool>> shown() const {
        std::vector<std::pair<std::string, bool>> out;
        for (const CaptionLine& line : model->lines()) out.emplace_back(line.src.toStdString(), line.mine);
        return out;
    }

    // Stop pressed; whatever is still asked is answered with nothing until the session ends.
    void stopAndDrain() {
        model->stop();
        for (int step = 0; step < 60 && model->running(); ++step) {
            answer(true, "", "");
            answer(false, "", "");
            scheduler.advance(0.5);
        }
        ASSERT_FALSE(model->running());
    }

    using Shown = std::vector<std::pair<std::string, bool>>;
    int chunkIndex_ = 0;
    std::set<std::size_t> answered_;
};

TEST_F(BothSession, StartsBothSidesEachInItsOwnModeAndMarksTheUsersLines) {
    startBoth();
    EXPECT_EQ(systemTap->selected, InputChoice::system());
    EXPECT_EQ(micTap->selected, InputChoice::microphone());
    EXPECT_EQ(model->status(), QStringLiteral("listening to this computer's audio and the microphone"));

    speak(systemTap, 3.0, 2.0);
    ASSERT_EQ(answer(true, "Bom dia a todos.", "Good morning, everyone."), 1);  // one utterance
    scheduler.advance(3.0);
    speak(micTap, 3.0, 2.0);
    ASSERT_GE(answer(false, "Obrigado, igualmente.", "Thank you, likewise."), 1);  // windows
    scheduler.advance(3.0);

    EXPECT_EQ(shown(), (Shown{{"Bom dia a todos.", false}, {"Obrigado, igualmente.", true}}));
    EXPECT_EQ(model->lines()[1].dst, QStringLiteral("Thank you, likewise."));
    EXPECT_FALSE(model->multiSpeaker());
}

TEST_F(BothSession, LinesTakeTheirPlaceByWhenTheirSpeechEndedNotWhenTheyLanded) {
    startBoth();
    speak(systemTap, 3.0, 2.0);  // the other side's speech ends first …
    speak(micTap, 3.0, 2.0);
    answer(false, "Obrigado, igualmente.", "Thank you, likewise.");
    scheduler.advance(3.0);
    ASSERT_EQ(shown(), (Shown{{"Obrigado, igualmente.", true}}));
    answer(true, "Bom dia a todos.", "Good morning, everyone.");  // … but its answer comes last
    scheduler.advance(3.0);
    EXPECT_EQ(shown(), (Shown{{"Bom dia a todos.", false}, {"Obrigado, igualmente.", true}}));

    // The files keep the spoken order, the user's heard text marked.
    stopAndDrain();
    QFile txt(filePath(model->sessionName() + QStringLiteral(".txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly)) << sessionFiles().join(u' ').toStdString();
    EXPECT_EQ(QString::fromUtf8(txt.readAll()),
              QStringLiteral("Good morning, everyone.\nBom dia a todos.\n\nThank you, likewise.\nYou: Obrigado, igualmente."));
}

TEST_F(BothSession, TheCallHeardAgainThroughTheMicrophoneIsShownOnce) {
    startBoth();
    // The echo's line lands first: the other side's line takes its place.
    QSignalSpy withdrawn(model.get(), &AppModel::lineWithdrawn);
    speak(systemTap, 5.0, 2.0, true);
    answer(false, "Bom dia a todos", "Good morning everyone");
    scheduler.advance(3.0);
    ASSERT_EQ(shown(), (Shown{{"Bom dia a todos", true}}));
    ASSERT_EQ(withdrawn.count(), 0);
    answer(true, "Bom dia a todos.", "Good morning, everyone.");
    scheduler.advance(3.0);
    EXPECT_EQ(shown(), (Shown{{"Bom dia a todos.", false}}));
    ASSERT_EQ(withdrawn.count(), 1);
    EXPECT_EQ(withdrawn.first().first().value<CaptionLine>().src, QStringLiteral("Bom dia a todos"));

    // The echo's line lands last: it never shows.
    speak(systemTap, 5.0, 2.0, true);
    answer(true, "Vamos começar pela agenda.", "Let's start with the agenda.");
    scheduler.advance(3.0);
    answer(false, "vamos começar pela agenda", "let's start with the agenda");
    scheduler.advance(3.0);
    EXPECT_EQ(shown(), (Shown{{"Bom dia a todos.", false}, {"Vamos começar pela agenda.", false}}));

    // The user saying something else at the same time is kept.
    speak(systemTap, 5.0, 2.0, true);
    answer(false, "Eu tenho uma pergunta.", "I have a question.");
    answer(true, "Alguma pergunta?", "Any questions?");
    scheduler.advance(3.0);
    EXPECT_EQ(shown().size(), 4u);
}

TEST_F(BothSession, OneSideThatCannotStartLeavesTheOtherListening) {
    makeModel();
    model->setInputId(QStringLiteral("both"));
    model->start();
    scheduler.runUntilIdle();
    ASSERT_TRUE(systemTap->succeed());
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());  // waits for the other side's answer
    ASSERT_TRUE(micTap->fail("no microphone"));
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->running());
    EXPECT_EQ(model->status(),
              QStringLiteral("the microphone stopped (no microphone) — still listening to this computer's audio"));
    speak(systemTap, 3.0, 2.0);
    answer(true, "Bom dia.", "Good morning.");
    scheduler.advance(3.0);
    EXPECT_EQ(shown(), (Shown{{"Bom dia.", false}}));
}

TEST_F(BothSession, NeitherSideStartingIsAFailedStart) {
    makeModel();
    model->setInputId(QStringLiteral("both"));
    model->start();
    scheduler.runUntilIdle();
    ASSERT_TRUE(micTap->fail());
    ASSERT_TRUE(systemTap->fail());
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), StatusTexts::systemStartFailed());
    model->start();  // a fresh press tries again
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 2);
    EXPECT_EQ(micTap->starts, 2);
}

TEST_F(BothSession, ALostSideIsToldAndItsLastLinesStillLandWhileTheOtherGoesOn) {
    startBoth();
    speak(micTap, 5.0, 2.0);
    ASSERT_GT(http.unanswered(), 0u);
    micTap->reportStopped("the microphone was unplugged");
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral(
        "the microphone stopped (the microphone was unplugged) — still listening to this computer's audio"));
    answer(false, "Só mais uma coisa.", "Just one more thing.");
    scheduler.advance(3.0);
    speak(systemTap, 3.0, 2.0);
    answer(true, "Claro.", "Sure.");
    scheduler.advance(3.0);
    EXPECT_EQ(shown(), (Shown{{"Só mais uma coisa.", true}, {"Claro.", false}}));

    systemTap->reportStopped("the sound server went away");
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral("audio capture stopped: the sound server went away"));
}

TEST_F(BothSession, FinishingWaitsForBothSidesWithinTheOneTimeLimit) {
    startBoth();
    speak(systemTap, 3.0, 2.0);
    speak(micTap, 3.0, 1.0);
    model->stop();
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->stops, 1);
    EXPECT_EQ(micTap->stops, 1);
    answer(false, "Até logo.", "See you.");
    scheduler.advance(5.0);
    EXPECT_TRUE(model->finishing());  // the other side's answer is still awaited
    scheduler.advance(14.8);
    EXPECT_TRUE(model->finishing());
    scheduler.advance(0.4);
    EXPECT_FALSE(model->running());
    // The other side's speech, never answered, is told rather than lost silently.
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("couldn't translate "))) << model->status().toStdString();
    EXPECT_EQ(shown(), (Shown{{"Até logo.", true}}));
}

TEST_F(BothSession, BothAnsweredEndsTheFinishAtOnce) {
    startBoth();
    speak(systemTap, 3.0, 2.0);
    speak(micTap, 3.0, 1.0);
    model->stop();
    answer(false, "Até logo.", "See you.");
    answer(true, "Tchau.", "Bye.");
    scheduler.advance(2.0);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(BothSession, RecordsBothSidesInOneTwoChannelFileComputerFirst) {
    startBoth();
    EXPECT_TRUE(model->sessionName().endsWith(QStringLiteral("-both"))) << model->sessionName().toStdString();
    // One second each, the microphone at its own rate.
    for (int i = 0; i < 10; ++i) {
        systemTap->deliver(pcmOf(std::vector<std::int16_t>(systemTap->sampleRate() / 10, 1000)));
        micTap->deliver(pcmOf(std::vector<std::int16_t>(micTap->sampleRate() / 10, -2000)));
    }
    stopAndSettle();
    scheduler.advance(25);
    const CafContents caf = readCaf(filePath(model->sessionName() + QStringLiteral(".caf")));
    ASSERT_TRUE(caf.opened);
    EXPECT_EQ(caf.channels, 2);
    EXPECT_EQ(caf.rate, systemTap->sampleRate());
    const std::size_t frames = caf.pcm.size() / 4;
    EXPECT_NEAR(static_cast<double>(frames), systemTap->sampleRate(), 2);
    auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(caf.pcm[2 * i]) |
                                         (static_cast<std::uint8_t>(caf.pcm[2 * i + 1]) << 8));
    };
    for (std::size_t f = 0; f + 2 < frames; ++f) {
        ASSERT_EQ(sample(2 * f), 1000) << f;
        ASSERT_EQ(sample(2 * f + 1), -2000) << f;
    }
}

TEST_F(BothSession, TheChoiceIsKeptAndOtherInputsStayAsTheyWere) {
    makeModel();
    model->setInputId(QStringLiteral("both"));
    EXPECT_EQ(model->inputSource(), InputSource::both);
    EXPECT_EQ(model->inputSourceText(), QStringLiteral("both"));
    EXPECT_EQ(freshSettings()->value(QStringLiteral("quelm.input")).toString(), QStringLiteral("both"));
    model.reset();
    makeModel();
    EXPECT_EQ(model->inputId(), QStringLiteral("both"));
    EXPECT_TRUE(model->inputLabel().isEmpty());
    // A session of one input after a "Both" one starts one source, unmarked.
    model->setInputSource(InputSource::mic);
    startListening();
    EXPECT_EQ(systemTap->starts, 0);
    EXPECT_EQ(model->status(), QStringLiteral("listening to the microphone"));
}

TEST_F(BothSession, TheTerminalMarksTheUsersLines) {
    makeModel();
    model->setInputId(QStringLiteral("both"));
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        HeadlessRun run(*model, scheduler, out);
        run.begin(std::nullopt);
        scheduler.runUntilIdle();
        ASSERT_TRUE(systemTap->succeed());
        ASSERT_TRUE(micTap->succeed());
        scheduler.runUntilIdle();
        speak(systemTap, 3.0, 2.0);
        answer(true, "Bom dia.", "Good morning.");
        scheduler.advance(3.0);
        speak(micTap, 3.0, 2.0);
        answer(false, "Obrigado.", "Thank you.");
        scheduler.advance(3.0);
        stopAndDrain();
    }
    std::fflush(out);
    const std::string printed(buffer, size);
    std::fclose(out);
    std::free(buffer);
    EXPECT_NE(printed.find("-- listening to this computer's audio and the microphone\n"
                           "Good morning.  ⟵  Bom dia.\n"
                           "You: Thank you.  ⟵  Obrigado.\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("-both.caf\n"), std::string::npos) << printed;
}

}  // namespace
}  // namespace quelm
