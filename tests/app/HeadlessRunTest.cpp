/*
 * Tests two things: how command-line arguments become headless options, and how a headless session
 * reports on the console. The option tests hand argument lists to `HeadlessOptions::parse` and
 * check the resulting fields, or that the error text is filled. The session tests drive
 * `HeadlessRun` over the fixture's model by hand. They make the system tap succeed, fail, deliver
 * audio or report a stop, then run the scheduler until idle. Output goes to an in-memory stream,
 * and the exit code comes from the `finished` signal.
 */
#include "app/HeadlessOptions.h"
#include "app/HeadlessRun.h"
#include "tests/app/ModelFixture.h"

#include <QSignalSpy>

#include <cstdio>

namespace quelm {
namespace {

// Both "--source=auto" and a separate value are accepted, and so is a leading "--headless" or
// "listen" word. An empty list gives no error and no duration.
TEST(HeadlessOptions, ReadsInputLanguagesAndDuration) {
    QString error;
    auto o = HeadlessOptions::parse({"--headless", "--input", "mic", "--source=auto", "--target", "pt-BR",
                                     "--duration", "2.5"},
                                    &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(o.input, InputChoice::microphone());
    EXPECT_EQ(o.source, QStringLiteral("auto"));
    EXPECT_EQ(o.target, QStringLiteral("pt-BR"));
    EXPECT_EQ(o.durationSec, 2.5);

    o = HeadlessOptions::parse({"listen", "--input=file:/tmp/a b.wav", "--speed", "4"}, &error);
    EXPECT_TRUE(error.isEmpty());
    // A `file:` input leaves `input` empty and puts the path, space included, in `file`.
    EXPECT_FALSE(o.input);
    EXPECT_EQ(o.file, QStringLiteral("/tmp/a b.wav"));
    EXPECT_EQ(o.fileSpeed, 4.0);
    EXPECT_FALSE(o.source);  // the saved settings apply

    o = HeadlessOptions::parse({}, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(o.durationSec);
}

TEST(HeadlessOptions, TakesAnOutputMicrophoneOrApplicationAndListsThem) {
    using Kind = InputChoice::Kind;
    // Everything after the kind prefix is kept as the name, spaces and dots included.
    const std::pair<QString, InputChoice> cases[] = {
        {"output:bluez_sink.headset", {Kind::output, "bluez_sink.headset"}},
        {"mic:alsa_input.usb", {Kind::mic, "alsa_input.usb"}},
        {"app:Video Call", {Kind::application, "Video Call"}},
        {"system", InputChoice::system()},
        {"both", InputChoice::both()},
    };
    for (const auto& [id, choice] : cases) {
        QString error;
        auto o = HeadlessOptions::parse({"--input", id}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(o.input, choice) << id.toStdString();
    }
    QString error;
    EXPECT_TRUE(HeadlessOptions::parse({"--headless", "--list-inputs"}, &error).listInputs);
    // An `app:` with no name is rejected, and the message shows the expected `app:NAME` form.
    HeadlessOptions::parse({"--input", "app:"}, &error);
    EXPECT_TRUE(error.contains("app:NAME")) << error.toStdString();
}

TEST(HeadlessOptions, MistakesAreExplained) {
    // Each list must set an error: an unknown input, a missing value, an unknown language, "auto"
    // as the target, a negative or non-numeric duration, a zero speed, and an unknown flag.
    const QStringList bad[] = {
        {"--input", "speakers"}, {"--input"}, {"--source", "xx"}, {"--target", "auto"},
        {"--duration", "-1"},    {"--duration", "soon"}, {"--speed", "0"}, {"--verbose"},
    };
    for (const QStringList& args : bad) {
        QString error;
        HeadlessOptions::parse(args, &error);
        EXPECT_FALSE(error.isEmpty()) << args.join(' ').toStdString();
    }
}

// `open_memstream` writes into a heap buffer whose pointer and size are updated on flush or close,
// so `printed()` flushes before reading. TearDown destroys the session before closing the stream
// it was given, then frees the buffer.
class HeadlessRunTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        out = open_memstream(&buffer, &size);
        makeModel();
        session = std::make_unique<HeadlessRun>(*model, scheduler, out);
        exits = std::make_unique<QSignalSpy>(session.get(), &HeadlessRun::finished);
    }
    void TearDown() override {
        session.reset();
        std::fclose(out);
        std::free(buffer);
    }
    std::string printed() {
        std::fflush(out);
        return std::string(buffer, size);
    }
    // Gives the first argument of the first `finished` emission, or -1 if it was never emitted.
    int exitCode() { return exits->isEmpty() ? -1 : exits->first().first().toInt(); }

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    std::unique_ptr<HeadlessRun> session;
    std::unique_ptr<QSignalSpy> exits;
};

// Each caption prints as the translation, then "  ⟵  ", then the heard text. An empty heard side
// prints only the translation, and the line given 2 carries a "(2) " prefix. After "-- stopped"
// the recording and the transcript are reported, in that order.
TEST_F(HeadlessRunTest, PrintsStatusAndCaptionsThenTheSavedFiles) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    systemTap->succeed();
    scheduler.runUntilIdle();
    systemTap->deliver(patternChunk(1, 100));
    pair("Bom dia", "Good morning", 1);
    pair("Tudo bem?", "How are you?", 2);
    pair("", "Applause");
    session->interrupt();
    scheduler.runUntilIdle();
    const std::string base = sessions.toStdString() + "/quelm-pt-en-2026-12-11_21-05";
    EXPECT_EQ(printed(),
              "-- starting…\n"
              "-- listening to this computer's audio\n"
              "Good morning  ⟵  Bom dia\n"
              "(2) How are you?  ⟵  Tudo bem?\n"
              "Applause\n"
              "-- finishing…\n"
              "-- stopped\n"
              "-- saved " + base + ".caf\n"
              "-- saved " + base + ".txt\n");
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(HeadlessRunTest, ADurationStopsTheSessionOnItsOwn) {
    session->begin(30.0);
    scheduler.runUntilIdle();
    // Listening starts 10 seconds after `begin`. The session still runs 29.9 seconds after that
    // and stops within the next 0.2, so the 30 seconds count from listening, not from `begin`.
    scheduler.advance(10);  // the source takes its time; the duration counts from listening
    systemTap->succeed();
    scheduler.runUntilIdle();
    scheduler.advance(29.9);
    EXPECT_TRUE(model->running());
    scheduler.advance(0.2);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(exitCode(), 0);
}

// The first interrupt only moves the model into finishing; the second ends it without waiting for
// answers.
TEST_F(HeadlessRunTest, InterruptingTwiceEndsTheFinishingPhaseAtOnce) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    systemTap->succeed();
    scheduler.runUntilIdle();
    session->interrupt();
    EXPECT_TRUE(model->finishing());
    session->interrupt();
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(HeadlessRunTest, AFailedStartOrALostSourceEndsWithAnError) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    systemTap->fail();
    scheduler.runUntilIdle();
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(printed().find("-- Couldn't capture audio."), std::string::npos);
}

// Even when the source is lost, the stop reason is printed and the session is still saved before
// it exits with 1.
TEST_F(HeadlessRunTest, ALostSourceEndsWithAnErrorAfterSavingTheSession) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    systemTap->succeed();
    scheduler.runUntilIdle();
    systemTap->reportStopped("the sound server went away");
    scheduler.runUntilIdle();
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(printed().find("-- audio capture stopped: the sound server went away\n-- saved "), std::string::npos);
}

// Interrupting while the source has not yet started exits with 130 at once, without running the
// scheduler.
TEST_F(HeadlessRunTest, InterruptingBeforeListeningGivesUp) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    session->interrupt();
    EXPECT_EQ(exitCode(), 130);
}

// An end reported before the start is kept and applied once listening begins, leaving status
// "stopped" and exit code 0.
TEST_F(HeadlessRunTest, AnEndedFileStopsLikeTheUserWould) {
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    session->sourceEnded();  // a short file may end before the start is reported
    systemTap->succeed();
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->status(), QStringLiteral("stopped"));
    EXPECT_EQ(exitCode(), 0);
}

// A plain file at `Documents` stops the sessions folder from being created. The reason is printed
// once at start and again when finishing, in place of any "-- saved" lines. Captions still print,
// and the exit code stays 0.
TEST_F(HeadlessRunTest, PrintsWhyTheFilesCannotBeSavedAndKeepsShowingCaptions) {
    QFile blocker(dir.filePath(QStringLiteral("Documents")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    session->begin(std::nullopt);
    scheduler.runUntilIdle();
    systemTap->succeed();
    scheduler.runUntilIdle();
    pair("Bom dia", "Good morning");
    session->interrupt();
    scheduler.runUntilIdle();
    const std::string cannotSave =
        "-- Can't save this session: the folder " + sessions.toStdString() + " can't be created.\n";
    EXPECT_EQ(printed(), "-- starting…\n" + cannotSave + "Good morning  ⟵  Bom dia\n-- finishing…\n" + cannotSave);
    EXPECT_EQ(exitCode(), 0);
}

}  // namespace
}  // namespace quelm
