/*
 * Walks AppModel through the states of a listening session: idle, starting, running, finishing,
 * restarting after a language change, and stopped. ModelFixture supplies the model, a scheduler
 * standing for the main loop, audio taps for the system and the microphone, the translation
 * engine, a wall clock and a settings store. Start refreshes the token, starts the chosen tap, and
 * only counts as running once the tap succeeds. Engine and tap events are queued and applied only
 * when the scheduler runs, so each test calls runUntilIdle between acting and checking.
 */
#include "tests/app/ModelFixture.h"

#include <QFile>
#include <QSignalSpy>

namespace quelm {
namespace {

// The status texts the model shows in each state, compared exactly throughout.
const QString kStarting = QStringLiteral("starting…");
const QString kSystemListening = QStringLiteral("listening to this computer's audio");
const QString kMicListening = QStringLiteral("listening to the microphone");
const QString kFinishing = QStringLiteral("finishing…");
const QString kStopped = QStringLiteral("stopped");

using SessionFlow = ModelFixture;

TEST_F(SessionFlow, StartShowsStartingUntilTheSourceHasStarted) {
    makeModel();
    pair("Oi", "Hi");  // a line left over from before
    model->start();
    EXPECT_EQ(model->status(), kStarting);
    // Start clears the lines from the previous session at once, before anything has started.
    EXPECT_TRUE(model->lines().empty());
    EXPECT_FALSE(model->running());
    scheduler.runUntilIdle();
    // The token refresh ran once before the tap was asked to start.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(systemTap->starts, 1);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), kStarting);

    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(model->finishing());
    EXPECT_EQ(model->status(), kSystemListening);
    // The recording file is created on a successful start, named from the source and target
    // languages and the wall clock.
    EXPECT_TRUE(QFile::exists(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf"))));
}

TEST_F(SessionFlow, TheSourceStartsOnlyAfterTheTokenRefresh) {
    // holdRefresh keeps the refresh from finishing until heldRefresh() is called.
    holdRefresh = true;
    makeModel();
    model->start();
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 0);
    heldRefresh();
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 1);
}

TEST_F(SessionFlow, InputChoosesTheSourceTheProfileAndTheStatus) {
    struct Case {
        InputSource input;
        bool utterance;
        QString status;
    };
    // The system input uses the utterance profile and the microphone uses the window profile, and
    // each status names the input.
    for (const Case& c : {Case{InputSource::system, true, kSystemListening}, Case{InputSource::mic, false, kMicListening}}) {
        SCOPED_TRACE(c.status.toStdString());
        makeModel();
        model->setInputSource(c.input);
        startListening();
        EXPECT_EQ(AppModelProbe::tap(*model), &currentTap());
        EXPECT_EQ(engine().currentProfile(), c.utterance ? utteranceProfile : windowProfile);
        EXPECT_EQ(model->status(), c.status);
        FakeAudioSource& other = c.input == InputSource::mic ? *systemTap : *micTap;
        // The other input's tap is never started.
        EXPECT_EQ(other.starts, 0);
        model.reset();
    }
}

TEST_F(SessionFlow, AFailedStartShowsTheTextForTheInputAndLeavesNoFiles) {
    struct Case {
        InputSource input;
        QString text;
    };
    const Case cases[] = {
        {InputSource::system,
         QStringLiteral("Couldn't capture audio. Check that the sound server (PipeWire or PulseAudio) is running and "
                        "an output device is present, then press Start again.")},
        {InputSource::mic,
         QStringLiteral("Couldn't open the microphone. Check that one is connected and allowed in your sound "
                        "settings, then press Start again.")},
    };
    for (const Case& c : cases) {
        makeModel();
        model->setInputSource(c.input);
        model->start();
        scheduler.runUntilIdle();
        currentTap().fail("connection refused");
        scheduler.runUntilIdle();
        EXPECT_EQ(model->status(), c.text);
        EXPECT_FALSE(model->running());
        // A failed start leaves no session files behind.
        EXPECT_TRUE(sessionFiles().isEmpty());
        model.reset();
    }
}

TEST_F(SessionFlow, ASecondStartWhileTheFirstIsPendingIsRefused) {
    makeModel();
    model->start();
    scheduler.runUntilIdle();
    model->start();
    scheduler.runUntilIdle();
    // The second start is refused: still one refresh and one tap start.
    EXPECT_EQ(systemTap->starts, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(model->status(), kStarting);
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    // After success no start request is left waiting on the tap.
    EXPECT_EQ(systemTap->waitingStarts(), 0u);
}

TEST_F(SessionFlow, StartWhileListeningDoesNothing) {
    makeModel();
    startListening();
    pair("Sim", "Yes");
    model->start();
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 1);
    EXPECT_EQ(model->status(), kSystemListening);
    // The lines from the running session are kept, since this start was ignored.
    EXPECT_EQ(model->lines().size(), 1u);
}

TEST_F(SessionFlow, ALanguageChangedWhileStartingIsUsedByThatStart) {
    makeModel();
    model->start();
    scheduler.runUntilIdle();
    model->setSourceLang(QStringLiteral("fr"));
    // A language change while starting does not stop or restart the tap; the pending start picks
    // up the new language.
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 1);
    systemTap->succeed();
    scheduler.runUntilIdle();
    // The session name carries the language set during the start, not the one at Start.
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-fr-en-2026-12-11_21-05"));
}

TEST_F(SessionFlow, StopWhileStartingDoesNothing) {
    makeModel();
    model->start();
    scheduler.runUntilIdle();
    model->stop();
    EXPECT_EQ(model->status(), kStarting);
    // The tap is not stopped, and the pending start still completes into running.
    EXPECT_EQ(systemTap->stops, 0);
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
}

TEST_F(SessionFlow, StopFinishesTheEngineThenEndsTheSession) {
    makeModel();
    startListening();
    pair("Bom dia", "Good morning");
    // An interim result is pending when Stop comes, so the test can check that stopping clears it.
    engine().onInterim("Tudo", "All");
    scheduler.runUntilIdle();
    QSignalSpy ended(model.get(), &AppModel::sessionEnded);

    model->stop();
    EXPECT_TRUE(model->finishing());
    // While finishing, the model still reports running and the tap has already been stopped once.
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->status(), kFinishing);
    EXPECT_EQ(systemTap->stops, 1);

    scheduler.runUntilIdle();
    // After the engine finishes, the session ends: interim text is cleared, sessionEnded fires
    // once and the transcript file is written.
    EXPECT_FALSE(model->running());
    EXPECT_FALSE(model->finishing());
    EXPECT_EQ(model->status(), kStopped);
    EXPECT_TRUE(model->interim().isEmpty());
    EXPECT_TRUE(model->interimDst().isEmpty());
    EXPECT_EQ(model->lines().size(), 1u);  // kept until the next start
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(QFile::exists(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt"))));
}

TEST_F(SessionFlow, StopWhileIdleOrAlreadyFinishingDoesNothing) {
    makeModel();
    model->stop();
    scheduler.runUntilIdle();
    // Stop while idle leaves the idle text unchanged.
    EXPECT_EQ(model->status(), QStringLiteral("Press Start, then play any meeting or video."));
    EXPECT_EQ(systemTap->stops, 0);

    startListening();
    model->stop();
    model->stop();
    // A second Stop while finishing is ignored, so the tap is stopped only once.
    EXPECT_EQ(systemTap->stops, 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), kStopped);
}

TEST_F(SessionFlow, StartWhileFinishingDoesNothing) {
    makeModel();
    startListening();
    model->stop();
    ASSERT_TRUE(model->finishing());
    model->start();
    // Start while finishing keeps the finishing status, and the tap gets no new start.
    EXPECT_EQ(model->status(), kFinishing);
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 1);
    EXPECT_FALSE(model->running());
}

TEST_F(SessionFlow, LostCaptureEndsTheSessionWithItsReasonAndKeepsTheTranscript) {
    makeModel();
    startListening();
    pair("Sim", "Yes");
    systemTap->reportStopped("the output device was removed");
    EXPECT_TRUE(model->running());  // the report is handled on the main loop
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    // The status carries the tap's own reason after a fixed prefix.
    EXPECT_EQ(model->status(), QStringLiteral("audio capture stopped: the output device was removed"));
    EXPECT_GE(systemTap->stops, 1);
    EXPECT_FALSE(engine().isRunning());
    QFile txt(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The transcript holds each line's translation and then its source, joined by a newline with
    // none after the end.
    EXPECT_EQ(txt.readAll(), QByteArray("Yes\nSim"));
}

TEST_F(SessionFlow, StopReportsWhileIdleOrFinishingAreIgnored) {
    makeModel();
    // A stop report while idle leaves the idle text.
    systemTap->reportStopped("gone");
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), QStringLiteral("Press Start, then play any meeting or video."));

    startListening();
    model->stop();
    // A stop report while already finishing does not replace the stopped text once finishing ends.
    systemTap->reportStopped("gone");
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), kStopped);
}

TEST_F(SessionFlow, ChangingALanguageWhileIdleOnlyPersistsIt) {
    makeModel();
    model->setSourceLang(QStringLiteral("de"));
    model->setTargetLang(QStringLiteral("fr"));
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 0);
    // Languages are saved under quelm.lang and quelm.target.
    EXPECT_EQ(freshSettings()->value("quelm.lang").toString(), QStringLiteral("de"));
    EXPECT_EQ(freshSettings()->value("quelm.target").toString(), QStringLiteral("fr"));
}

TEST_F(SessionFlow, ChangingALanguageWhileListeningRestartsWithANewRecording) {
    makeModel();
    startListening();
    pair("Bom dia", "Good morning");
    // The clock moves two minutes so the restarted recording gets a different name.
    wallClock = wallClock.addSecs(120);

    model->setTargetLang(QStringLiteral("de"));
    EXPECT_TRUE(model->running());
    // A restart clears the lines and shows the starting text at once, but the model stays running.
    EXPECT_TRUE(model->lines().empty());
    EXPECT_EQ(model->status(), kStarting);
    // The old tap is stopped before the new start.
    EXPECT_EQ(systemTap->stops, 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 2);
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), kSystemListening);
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-pt-de-2026-12-11_21-07"));
    // The part before the restart keeps its recording and, written before the new
    // part began, its transcript and timing file.
    EXPECT_EQ(sessionFiles(), (QStringList{QStringLiteral("quelm-pt-de-2026-12-11_21-07.caf"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.times.json"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt")}));
    QFile transcript(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt")));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    // The first part's transcript was written before the restart, with the same layout of
    // translation then source.
    EXPECT_EQ(transcript.readAll(), QByteArray("Good morning\nBom dia"));
}

TEST_F(SessionFlow, AssigningTheCurrentLanguageAgainRestarts) {
    makeModel();
    startListening();
    // Setting the same language again still restarts; the model does not compare it with the
    // current value.
    model->setSourceLang(model->sourceLang());
    scheduler.runUntilIdle();
    EXPECT_EQ(systemTap->starts, 2);
}

TEST_F(SessionFlow, ChangingALanguageWhileFinishingOnlyPersistsIt) {
    makeModel();
    startListening();
    model->stop();
    model->setSourceLang(QStringLiteral("es"));
    scheduler.runUntilIdle();
    // A change while finishing is only saved and does not start the tap again.
    EXPECT_EQ(systemTap->starts, 1);
    EXPECT_EQ(freshSettings()->value("quelm.lang").toString(), QStringLiteral("es"));
    EXPECT_EQ(model->status(), kStopped);
}

TEST_F(SessionFlow, SwappingExchangesTheLanguagesAndRestartsExactlyOnce) {
    makeModel();
    model->swapLanguages();
    scheduler.runUntilIdle();
    EXPECT_EQ(model->sourceLang(), QStringLiteral("en"));
    EXPECT_EQ(model->targetLang(), QStringLiteral("pt"));
    // Swapping while idle exchanges and saves both languages without starting anything.
    EXPECT_EQ(systemTap->starts, 0);
    EXPECT_EQ(freshSettings()->value("quelm.lang").toString(), QStringLiteral("en"));
    EXPECT_EQ(freshSettings()->value("quelm.target").toString(), QStringLiteral("pt"));

    startListening();
    model->swapLanguages();
    scheduler.runUntilIdle();
    // Swapping while listening stops once and starts once more, not once per language.
    EXPECT_EQ(systemTap->starts, 2);
    EXPECT_EQ(systemTap->stops, 1);
    systemTap->succeed();
    scheduler.runUntilIdle();
    // The languages are swapped back to their first order and the clock has not moved, so the name
    // matches the first session's.
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-pt-en-2026-12-11_21-05"));
}

TEST_F(SessionFlow, AFailedStartInsideARestartKeepsRunningAndStopThenEndsAtOnce) {
    makeModel();
    startListening();
    model->setTargetLang(QStringLiteral("es"));
    scheduler.runUntilIdle();
    systemTap->fail();
    scheduler.runUntilIdle();
    // A failed start inside a restart keeps the model running with the failure text, although the
    // engine is no longer running.
    EXPECT_TRUE(model->running());
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("Couldn't capture audio.")));
    EXPECT_FALSE(engine().isRunning());

    model->stop();
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    // Stop in that state ends at once, with no finishing phase.
    EXPECT_EQ(model->status(), kStopped);
}

TEST_F(SessionFlow, ALanguageChangeDuringARestartIsTakenUpByThePendingStart) {
    makeModel();
    startListening();
    model->setTargetLang(QStringLiteral("es"));
    scheduler.runUntilIdle();
    model->setTargetLang(QStringLiteral("fr"));
    scheduler.runUntilIdle();
    // A second change while the restart is still starting does not start the tap again; the later
    // language wins.
    EXPECT_EQ(systemTap->starts, 2);  // no second start on a source that is still starting
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-pt-fr-2026-12-11_21-05"));
}

TEST_F(SessionFlow, StopDuringARestartEndsTheSessionAndTheLateSourceIsStopped) {
    makeModel();
    startListening();
    model->setTargetLang(QStringLiteral("es"));
    scheduler.runUntilIdle();
    model->stop();
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), kStopped);
    // The stop count is taken before the restarted tap finishes its start, to count the stop made
    // when it does.
    const int stopsBefore = systemTap->stops;

    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), kStopped);
    // A tap that succeeds after the session has ended is stopped at once, and the model stays
    // stopped.
    EXPECT_EQ(systemTap->stops, stopsBefore + 1);
    EXPECT_FALSE(engine().isRunning());

    // And the next Start works normally.
    model->start();
    scheduler.runUntilIdle();
    // The third start shows that the session is not left stuck by the late tap.
    EXPECT_EQ(systemTap->starts, 3);
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
}

TEST_F(SessionFlow, StartAfterStopDuringARestartWaitsForThePendingSource) {
    makeModel();
    startListening();
    model->setTargetLang(QStringLiteral("es"));
    scheduler.runUntilIdle();
    model->stop();
    scheduler.runUntilIdle();
    model->start();  // the source is still starting: it is taken up, not started twice
    scheduler.runUntilIdle();
    // No new tap start: the model takes up the start already pending.
    EXPECT_EQ(systemTap->starts, 2);
    EXPECT_EQ(model->status(), kStarting);
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->status(), kSystemListening);
}

TEST_F(SessionFlow, EnginePairsBecomeLinesUnlessTheyOnlyEchoTheSource) {
    struct Case {
        const char* src;
        const char* dst;
        bool kept;
    };
    // A pair is dropped when its two sides are equal once case, punctuation and spacing are
    // ignored. This includes pairs made only of punctuation and pairs that are both empty. An
    // empty source with a translation is kept.
    const Case cases[] = {
        {"Obrigado.", "obrigado", false},
        {"Sim", "Yes", true},
        {"…", "?!", false},
        {"", "", false},
        {"Ça va ?", "ça va", false},
        {"東京。", "東京", false},
        {"2024", "2024!", false},
        {"", "Hello", true},
        {"Danke", "Thanks.", true},
    };
    makeModel();
    startListening();
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " / " + c.dst);
        engine().onPair(c.src, c.dst, 3);
        // Pairs are applied on the main loop, so the count must not change before the scheduler
        // runs.
        EXPECT_EQ(model->lines().size(), expected);  // applied on the main loop, not inside the callback
        scheduler.runUntilIdle();
        if (c.kept) ++expected;
        ASSERT_EQ(model->lines().size(), expected);
        if (c.kept) {
            EXPECT_EQ(model->lines().back().src, QString::fromUtf8(c.src));
            EXPECT_EQ(model->lines().back().dst, QString::fromUtf8(c.dst));
            EXPECT_EQ(model->lines().back().speaker, 3);
        }
    }
    // A dropped pair records no speaker.
    EXPECT_EQ(AppModelProbe::seenSpeakers(*model), (std::set<int>{3}));
    // Each kept line gets its own id.
    EXPECT_NE(model->lines()[0].id, model->lines()[1].id);
}

TEST_F(SessionFlow, MultiSpeakerNeedsTwoDifferentSpeakersAndLastsUntilTheNextStart) {
    struct Case {
        std::vector<std::optional<int>> speakers;
        bool multi;
    };
    // Multi-speaker needs two different speakers. An absent speaker never counts, and repeats of
    // one speaker do not either.
    const Case cases[] = {
        {{std::nullopt, std::nullopt}, false},
        {{1, 1, 1}, false},
        {{1, std::nullopt, 1}, false},
        {{1, 2}, true},
        {{2, std::nullopt, 1, 1}, true},
    };
    makeModel();
    for (const Case& c : cases) {
        startListening();
        int n = 0;
        for (auto spk : c.speakers) {
            ++n;
            pair("frase " + std::to_string(n), "sentence " + std::to_string(n), spk);
        }
        EXPECT_EQ(model->multiSpeaker(), c.multi);
        stopAndSettle();
        // The flag survives Stop and is cleared only when Start is called.
        EXPECT_EQ(model->multiSpeaker(), c.multi);  // stays until the next start
        model->start();
        EXPECT_FALSE(model->multiSpeaker());
        scheduler.runUntilIdle();
        // Failing the start returns the model to idle so that the next case can call
        // startListening again.
        systemTap->fail();
        scheduler.runUntilIdle();
    }
}

TEST_F(SessionFlow, EngineEventsSetTheStatus) {
    struct Case {
        std::function<void(WindowTranslator&)> raise;
        InputSource input;
        QString status;
    };
    // onService(true) shows the outage text, and onService(false) restores the listening text for
    // the input. A heard language is shown by its English name, and an unknown code is shown
    // upper-cased.
    const Case cases[] = {
        {[](WindowTranslator& w) { w.onError("The request timed out."); }, InputSource::system,
         QStringLiteral("error: The request timed out.")},
        {[](WindowTranslator& w) { w.onService(true); }, InputSource::system,
         QStringLiteral("translation service is down — retrying…")},
        {[](WindowTranslator& w) { w.onService(false); }, InputSource::system, kSystemListening},
        {[](WindowTranslator& w) { w.onService(false); }, InputSource::mic, kMicListening},
        {[](WindowTranslator& w) { w.onNoSpeech(); }, InputSource::system,
         QStringLiteral("hearing sound, but no clear speech")},
        {[](WindowTranslator& w) { w.onHeardOther("de"); }, InputSource::system,
         QStringLiteral("hearing German — check the source language")},
        {[](WindowTranslator& w) { w.onHeardOther("zh-Hant"); }, InputSource::system,
         QStringLiteral("hearing Chinese (Traditional) — check the source language")},
        {[](WindowTranslator& w) { w.onHeardOther("xx"); }, InputSource::system,
         QStringLiteral("hearing XX — check the source language")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        makeModel();
        model->setInputSource(c.input);
        startListening();
        model->setTargetLang(model->targetLang());  // any status other than the expected one
        c.raise(engine());
        scheduler.runUntilIdle();
        EXPECT_EQ(model->status(), c.status);
        model.reset();
    }
}

TEST_F(SessionFlow, TheListeningTextNamesTheSourceInUseNotANewerInputSetting) {
    makeModel();
    startListening();
    // The input change is only stored while listening, and the status keeps naming the system
    // audio.
    model->setInputSource(InputSource::mic);  // takes effect at the next start
    engine().onService(true);
    engine().onService(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), kSystemListening);
    stopAndSettle();
    // Once stopped, the listening text follows the newer input setting.
    EXPECT_EQ(model->listeningStatus(), kMicListening);
}

TEST_F(SessionFlow, InterimAndWorkingMirrorTheEngine) {
    makeModel();
    startListening();
    QSignalSpy working(model.get(), &AppModel::workingChanged);
    engine().onWorking(true);
    engine().onInterim("…", "");
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->working());
    EXPECT_EQ(model->interim(), QStringLiteral("…"));
    engine().onInterim("Tudo bem", "All good");
    engine().onWorking(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->interim(), QStringLiteral("Tudo bem"));
    EXPECT_EQ(model->interimDst(), QStringLiteral("All good"));
    EXPECT_FALSE(model->working());
    // Two changes of working give exactly two workingChanged signals.
    EXPECT_EQ(working.count(), 2);
}

TEST_F(SessionFlow, EventsForAModelThatIsGoneAreDropped) {
    makeModel();
    startListening();
    engine().onPair("Sim", "Yes", 1);
    engine().onError("late");
    systemTap->reportStopped("late");
    // Events are still queued when the model is destroyed; running the scheduler afterwards must
    // find nothing to apply.
    model.reset();
    scheduler.runUntilIdle();  // must not touch the destroyed model
    SUCCEED();
}

TEST_F(SessionFlow, QuittingDuringASessionStillSavesItsFiles) {
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 480));
    pair("Bom dia", "Good morning");
    // Destroying the model mid-session still writes the recording with the delivered samples, and
    // the transcript.
    model.reset();
    CafContents caf = readCaf(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf")));
    ASSERT_TRUE(caf.opened);
    EXPECT_EQ(caf.pcm, patternChunk(1, 480));
    EXPECT_TRUE(QFile::exists(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt"))));
}

}  // namespace
}  // namespace quelm
