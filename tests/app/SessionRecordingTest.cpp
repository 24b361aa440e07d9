/*
 * Drives an AppModel through the fixture's fake audio taps and scheduler, then checks what lands
 * in the sessions folder: the CAF recording, the .txt transcript and the .times.json timing file.
 * Most tests go in one order: makeModel, startListening, feed chunks or caption pairs,
 * stopAndSettle, then read files back by the name sessionName() reports. A restart is provoked by
 * setting a language, running the scheduler, letting the tap's start succeed and running it again,
 * and the tests pin down which file the chunks in between belong to. The last three tests call the
 * SessionFiles naming and transcript helpers directly.
 */
#include "tests/app/ModelFixture.h"
#include "app/LanguageTable.h"
#include "app/SessionFiles.h"
#include "sessions/SessionTimes.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

namespace quelm {
namespace {

using SessionRecording = ModelFixture;

// Returns a marker instead of empty bytes when the file can't be opened, so a missing file fails
// every content comparison below and shows up in the failure message.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(SessionRecording, TheRecordingHoldsExactlyTheChunksThatWereFed) {
    makeModel();
    startListening();
    std::string expected;
    // Odd sizes on purpose: a 1-byte chunk adds nothing, a 5-byte chunk two samples.
    const std::vector<std::string> chunks = {patternChunk(1, 960), std::string("\x7f", 1), patternChunk(2, 2) + "\x01",
                                             patternChunk(3, 4800), std::string()};
    for (const auto& c : chunks) {
        systemTap->deliver(c);
        // Only whole 16-bit samples are expected from each chunk on its own: a 1-byte chunk gives
        // 1/2*2 = 0 bytes, a 5-byte chunk 5/2*2 = 4, so a stray odd byte is dropped rather than
        // paired with the next chunk's first byte.
        expected += c.substr(0, c.size() / 2 * 2);
    }
    stopAndSettle();
    // The recording is the session's base name plus ".caf", read back through the fixture's CAF
    // reader.
    CafContents caf = readCaf(filePath(model->sessionName() + QStringLiteral(".caf")));
    ASSERT_TRUE(caf.opened);
    EXPECT_EQ(caf.rate, 48000);
    EXPECT_EQ(caf.channels, 1);
    EXPECT_EQ(caf.format, SF_FORMAT_CAF | SF_FORMAT_PCM_16);
    EXPECT_EQ(caf.pcm, expected);
}

TEST_F(SessionRecording, TheRecordingUsesTheRateOfTheSourceInUse) {
    makeModel();
    model->setInputSource(InputSource::mic);
    startListening();
    micTap->deliver(patternChunk(9, 441));
    stopAndSettle();
    CafContents caf = readCaf(filePath(model->sessionName() + QStringLiteral(".caf")));
    EXPECT_EQ(caf.rate, 44100);
    EXPECT_EQ(caf.pcm, patternChunk(9, 441));
}

// A language change stops capture and starts it again; the new file begins only once the scheduler
// runs after the source has restarted.
TEST_F(SessionRecording, ChunksArrivingDuringARestartGoToTheEarlierFile) {
    makeModel();
    startListening();
    const QString first = model->sessionName();
    systemTap->deliver(patternChunk(1, 1000));

    model->setSourceLang(QStringLiteral("auto"));
    // Lets the model act on the change; the tap's start is still pending until succeed() below.
    scheduler.runUntilIdle();
    systemTap->deliver(patternChunk(2, 700));  // before the source has restarted
    systemTap->succeed();
    systemTap->deliver(patternChunk(3, 300));  // capture is back, the new file not yet begun
    // The new file is opened here, so the chunk fed just before this still belongs to the first
    // one.
    scheduler.runUntilIdle();
    const QString second = model->sessionName();
    EXPECT_EQ(second, QStringLiteral("quelm-auto-en-2026-12-11_21-05"));
    systemTap->deliver(patternChunk(4, 500));
    stopAndSettle();

    // The three chunks fed before, during and right after the restart all end up in the first
    // file, in the order they were fed.
    EXPECT_EQ(readCaf(filePath(first + QStringLiteral(".caf"))).pcm,
              patternChunk(1, 1000) + patternChunk(2, 700) + patternChunk(3, 300));
    EXPECT_EQ(readCaf(filePath(second + QStringLiteral(".caf"))).pcm, patternChunk(4, 500));
}

// A second thread feeds 3000 chunks while the main thread switches the target language five times,
// so deliveries race with each file change.
TEST_F(SessionRecording, NoChunkFromTheCaptureThreadIsLostWhileTheMainThreadRestarts) {
    makeModel();
    startListening();
    // The capture thread spins until this flag is set, so its chunks start only when the restarts
    // are about to run.
    std::atomic<bool> go{false};
    std::string delivered;
    std::thread capture([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 3000; ++i) {
            const std::string chunk = patternChunk(i, 96);
            systemTap->deliver(chunk);
            // Only the capture thread writes this string; it is read after join(), so no lock is
            // needed.
            delivered += chunk;
        }
    });
    go = true;
    for (const char* target : {"es", "fr", "de", "it", "nl"}) {
        model->setTargetLang(QString::fromLatin1(target));
        scheduler.runUntilIdle();
        systemTap->succeed();
        scheduler.runUntilIdle();
    }
    capture.join();
    stopAndSettle();
    std::string recorded;
    for (const QString& name : sessionFiles()) recorded += readCaf(filePath(name)).pcm;
    // One file from the first start plus one per language switch: 1 + 5 = 6.
    EXPECT_EQ(sessionFiles().size(), 6);
    EXPECT_EQ(recorded.size(), delivered.size());
}

// Restarting with unchanged languages in the same minute would give the same base name, so the new
// file takes a "-2" suffix instead of reusing the first.
TEST_F(SessionRecording, ARestartUnderTheSameLanguagesGoesOnInAFileOfItsOwn) {
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 400));
    // Setting the current value still counts as a change and causes a restart.
    model->setSourceLang(model->sourceLang());  // same languages, same minute
    scheduler.runUntilIdle();
    systemTap->deliver(patternChunk(2, 300));
    systemTap->succeed();
    scheduler.runUntilIdle();
    systemTap->deliver(patternChunk(3, 200));
    stopAndSettle();
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-pt-en-2026-12-11_21-05-2"));
    EXPECT_EQ(sessionFiles(), (QStringList{QStringLiteral("quelm-pt-en-2026-12-11_21-05-2.caf"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf")}));
    EXPECT_EQ(readCaf(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf"))).pcm,
              patternChunk(1, 400) + patternChunk(2, 300));
    EXPECT_EQ(readCaf(filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05-2.caf"))).pcm, patternChunk(3, 200));
}

// Each pair is written as the translation, a line feed and the heard text, with a blank line
// between pairs and no line feed at the end.
TEST_F(SessionRecording, TheTranscriptHoldsEachTranslationAboveItsSourceText) {
    makeModel();
    startListening();
    pair("Bom dia", "Good morning", 1);
    pair("Tudo bem?", "How are you?", 2);
    stopAndSettle();
    EXPECT_EQ(readAll(filePath(model->sessionName() + QStringLiteral(".txt"))),
              QByteArray("Good morning\nBom dia\n\nHow are you?\nTudo bem?"));

    // A second session in the same minute writes its own transcript, under the suffixed name,
    // holding only its own line.
    startListening();
    pair("Olá, ação", "Hello, action");
    stopAndSettle();
    EXPECT_EQ(readAll(filePath(model->sessionName() + QStringLiteral(".txt"))),
              QByteArray("Hello, action\nOlá, ação"));
}

// Line start times are the scheduler time since the file began: 1.5 for the first pair, then 1.5 +
// 2.25 = 3.75 for the second.
TEST_F(SessionRecording, TheTimingFileHoldsTheTranscriptLinesWithWhenEachWasShown) {
    makeModel();
    startListening();
    scheduler.advance(1.5);
    pair("Bom dia", "Good morning", 1);
    scheduler.advance(2.25);
    pair("Tudo bem?", "How are you?", 2);
    pair("Obrigado", "obrigado.");  // dropped by the echo filter: in neither file
    stopAndSettle();
    // SessionTimes::read returns an empty optional when the file can't be read, which ASSERT_TRUE
    // catches before indexing.
    const auto times = SessionTimes::read(filePath(model->sessionName() + SessionTimes::kSuffix));
    ASSERT_TRUE(times);
    ASSERT_EQ(times->size(), 2u);
    EXPECT_EQ((*times)[0].src, QStringLiteral("Bom dia"));
    EXPECT_EQ((*times)[0].dst, QStringLiteral("Good morning"));
    EXPECT_DOUBLE_EQ((*times)[0].start, 1.5);
    EXPECT_EQ((*times)[1].dst, QStringLiteral("How are you?"));
    EXPECT_DOUBLE_EQ((*times)[1].start, 3.75);
    // With lines present a session leaves three files sharing one base name.
    EXPECT_EQ(sessionFiles(), (QStringList{QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.times.json"),
                                           QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt")}));
}

// A restart opens a new file whose clock starts at 0, so the 2 s before it are not counted:
// advance(1) after the restart gives a start of 1.0.
TEST_F(SessionRecording, LineTimesCountFromTheStartOfTheFileTheyBelongTo) {
    makeModel();
    startListening();
    scheduler.advance(2);
    model->setSourceLang(model->sourceLang());  // a restart: a new file, counting from 0
    scheduler.runUntilIdle();
    systemTap->succeed();
    scheduler.runUntilIdle();
    scheduler.advance(1);
    pair("Bom dia", "Good morning");
    stopAndSettle();
    auto times = SessionTimes::read(filePath(model->sessionName() + SessionTimes::kSuffix));
    ASSERT_TRUE(times && times->size() == 1u);
    EXPECT_DOUBLE_EQ(times->front().start, 1.0);

    // The first start, the restart and this later session in the same minute take the plain name,
    // "-2" and "-3" in turn.
    scheduler.advance(30);
    startListening();
    scheduler.advance(0.5);
    pair("Olá", "Hello");
    stopAndSettle();
    EXPECT_EQ(model->sessionName(), QStringLiteral("quelm-pt-en-2026-12-11_21-05-3"));
    times = SessionTimes::read(filePath(model->sessionName() + SessionTimes::kSuffix));
    ASSERT_TRUE(times && times->size() == 1u);
    EXPECT_EQ(times->front().dst, QStringLiteral("Hello"));
    EXPECT_DOUBLE_EQ(times->front().start, 0.5);
}

// With no caption line kept, neither the transcript nor the timing file is created, only the
// recording.
TEST_F(SessionRecording, ASessionWithoutLinesLeavesOnlyItsRecording) {
    makeModel();
    startListening();
    pair("Obrigado", "obrigado.");  // dropped by the echo filter
    systemTap->deliver(patternChunk(1, 100));
    stopAndSettle();
    EXPECT_EQ(sessionFiles(), QStringList{QStringLiteral("quelm-pt-en-2026-12-11_21-05.caf")});
}

// The second session in the same minute takes the "-2" suffix, and the first session's three files
// keep their contents.
TEST_F(SessionRecording, ALaterSessionInTheSameMinuteKeepsTheEarlierFiles) {
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 100));
    pair("Bom dia", "Good morning");
    stopAndSettle();

    startListening();
    systemTap->deliver(patternChunk(2, 50));
    pair("Tudo bem?", "How are you?");
    stopAndSettle();
    const QString first = QStringLiteral("quelm-pt-en-2026-12-11_21-05");
    const QString second = first + QStringLiteral("-2");
    EXPECT_EQ(model->sessionName(), second);
    EXPECT_EQ(sessionFiles(), (QStringList{second + ".caf", second + ".times.json", second + ".txt", first + ".caf",
                                           first + ".times.json", first + ".txt"}));
    EXPECT_EQ(readCaf(filePath(first + ".caf")).pcm, patternChunk(1, 100));
    EXPECT_EQ(readAll(filePath(first + ".txt")), QByteArray("Good morning\nBom dia"));
    EXPECT_EQ(readCaf(filePath(second + ".caf")).pcm, patternChunk(2, 50));
    EXPECT_EQ(readAll(filePath(second + ".txt")), QByteArray("How are you?\nTudo bem?"));
}

// A base name counts as taken if a file with that name exists under any extension, so base, "-2"
// and "-3" are all skipped and the session lands on "-4".
TEST_F(SessionRecording, FilesAlreadyThereAreNeverReplacedOrRemoved) {
    // The clock set back, or files copied in: the name is taken by files this run did not make.
    const QString base = QStringLiteral("quelm-pt-en-2026-12-11_21-05");
    ASSERT_TRUE(QDir().mkpath(sessions));
    const struct {
        QString name;
        QByteArray bytes;
    } foreign[] = {{base + ".txt", "someone's notes"}, {base + "-2.srt", "1\n"}, {base + "-3.times.json", "{}"}};
    for (const auto& file : foreign) {
        QFile f(filePath(file.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.bytes);
    }
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 100));
    pair("Bom dia", "Good morning");
    stopAndSettle();
    EXPECT_EQ(model->sessionName(), base + "-4");
    // Each foreign file must keep its bytes; the streamed name tells which one differed.
    for (const auto& file : foreign) EXPECT_EQ(readAll(filePath(file.name)), file.bytes) << file.name.toStdString();
    EXPECT_EQ(readAll(filePath(base + "-4.txt")), QByteArray("Good morning\nBom dia"));
    EXPECT_EQ(readCaf(filePath(base + "-4.caf")).pcm, patternChunk(1, 100));
}

// Two models built from the fixture share one clock, so they would pick the same name; each must
// claim its own and record only its own tap.
TEST_F(SessionRecording, TwoInstancesInTheSameMinuteEachKeepTheirOwnFiles) {
    makeModel();
    auto first = std::move(model);
    // makeModel replaces systemTap, so the first model's tap is kept before the second model is
    // made.
    FakeAudioSource* firstTap = systemTap;
    makeModel();
    first->start();
    model->start();
    scheduler.runUntilIdle();
    ASSERT_TRUE(firstTap->succeed());
    ASSERT_TRUE(systemTap->succeed());
    scheduler.runUntilIdle();
    firstTap->deliver(patternChunk(1, 100));
    systemTap->deliver(patternChunk(2, 100));
    first->stop();
    model->stop();
    scheduler.runUntilIdle();
    EXPECT_NE(first->sessionName(), model->sessionName());
    EXPECT_EQ(readCaf(filePath(first->sessionName() + ".caf")).pcm, patternChunk(1, 100));
    EXPECT_EQ(readCaf(filePath(model->sessionName() + ".caf")).pcm, patternChunk(2, 100));
}

// A plain file sits where the Documents folder would be, so the sessions folder beneath it can't
// be made; captions still arrive, the session stops normally and the status reports the folder.
TEST_F(SessionRecording, AnUnwritableFolderCostsNoCaptionAndStopsNothing) {
    QFile blocker(dir.filePath(QStringLiteral("Documents")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 100));
    pair("Bom dia", "Good morning");
    pair("Tudo bem?", "How are you?");
    stopAndSettle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status().toStdString(),
              "Can't save this session: the folder " + sessions.toStdString() + " can't be created.");
    EXPECT_EQ(model->lines().size(), 2u);
    EXPECT_FALSE(QFileInfo(sessions).exists());
}

// Codes stored in settings may contain path parts; the model keeps them as its languages, but the
// file name must stay inside the sessions folder.
TEST_F(SessionRecording, LanguageCodesFromEditedSettingsCannotPlaceFilesOutsideTheFolder) {
    const QString hostile[] = {QStringLiteral("../../../tmp/x"), QStringLiteral("/etc/passwd"),
                               QStringLiteral("..\\..\\x"), QStringLiteral(".."), QStringLiteral("a/../../b")};
    for (const QString& code : hostile) {
        SCOPED_TRACE(code.toStdString());
        freshSettings()->setValue("quelm.lang", code);
        makeModel();
        EXPECT_EQ(model->sourceLang(), code);  // used as stored
        startListening();
        pair("x", "y");
        stopAndSettle();
        const QString caf = filePath(model->sessionName() + QStringLiteral(".caf"));
        EXPECT_TRUE(QFile::exists(caf));
        EXPECT_EQ(QFileInfo(caf).absolutePath(), QFileInfo(sessions).absoluteFilePath());
        EXPECT_FALSE(model->sessionName().contains(u'/'));
        // Resets the model before the next code so each pass starts from fresh settings and a new
        // model.
        model.reset();
    }
    // Nothing landed beside or above the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Documents"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Quelm")});
}

// Every code in the language table, and "auto", passes safeCode unchanged; names read
// quelm-source-target-date_hour-minute, with zero padding so hour 3 and minute 4 become "03-04".
TEST(SessionFileNames, EveryTableCodeAndAutoAreKeptAsTheyAre) {
    const QDateTime t(QDate(2026, 12, 11), QTime(21, 5));
    for (const auto& language : LanguageTable::sorted()) {
        EXPECT_EQ(SessionFiles::safeCode(language.code), language.code);
        EXPECT_EQ(SessionFiles::baseName(language.code, QStringLiteral("en"), t),
                  QStringLiteral("quelm-") + language.code + QStringLiteral("-en-2026-12-11_21-05"));
    }
    EXPECT_EQ(SessionFiles::baseName(QStringLiteral("auto"), QStringLiteral("zh-Hant"), t),
              QStringLiteral("quelm-auto-zh-Hant-2026-12-11_21-05"));
    EXPECT_EQ(SessionFiles::baseName(QStringLiteral("pt"), QStringLiteral("en"),
                                     QDateTime(QDate(2027, 1, 2), QTime(3, 4))),
              QStringLiteral("quelm-pt-en-2027-01-02_03-04"));
}

// Only slash, backslash and NUL are replaced; dots are kept, so "../x" becomes ".._x", which holds
// no separator.
TEST(SessionFileNames, PathSeparatorsAndNulBecomeUnderscores) {
    EXPECT_EQ(SessionFiles::safeCode(QStringLiteral("../x")), QStringLiteral(".._x"));
    EXPECT_EQ(SessionFiles::safeCode(QStringLiteral("a\\b")), QStringLiteral("a_b"));
    EXPECT_EQ(SessionFiles::safeCode(QString::fromUtf16(u"a\0b", 3)), QStringLiteral("a_b"));
}

// One line gives the translation, a line feed and the heard text with nothing after it; an empty
// list gives an empty string.
TEST(SessionTranscript, OneLineHoldsTheTranslationALineFeedAndTheHeardText) {
    EXPECT_EQ(SessionFiles::transcriptText({CaptionLine{QUuid::createUuid(), "Sim", "Yes", 2}}), QStringLiteral("Yes\nSim"));
    EXPECT_EQ(SessionFiles::transcriptText({}), QString());
}

}  // namespace
}  // namespace quelm
