/*
 * Tests the feedback sheet's view model against a temporary folder of two saved sessions, a
 * virtual-clock scheduler and a sendReport hook that only stores each report. A test calls open()
 * to attach the services and show the sheet, then sets the note and attachment and sends. It
 * finishes a stored report by calling its done, which moves the state through sending to sent or
 * failed. Other tests check the mailto URL and the body built from version, build and system
 * description. A last test checks how SystemDescription::describe reads an os-release text and a
 * kernel release.
 */
#include "sessions/FeedbackViewModel.h"

#include "engine/ManualScheduler.h"
#include "sessions/SessionTexts.h"
#include "sessions/SystemDescription.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/sessions/SessionFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelm;
using State = FeedbackViewModel::SendState;

namespace {

// One call of sendReport. done is kept so the test decides when the send ends and whether it
// succeeded.
struct SentReport {
    QString note;
    std::optional<QString> audio;
    std::optional<QString> transcript;
    std::function<void(bool)> done;
};

class FeedbackViewModelTest : public ::testing::Test {
protected:
    // Three files make two sessions: one has a transcript and a recording under one base name, the
    // other has only a recording. The times shown in choices match these write times, and for the
    // two-file session they match its later file.
    FeedbackViewModelTest() {
        folder.write(QStringLiteral("quelm-de-fr-2026-01-05_09-30.txt"), "x", at(QStringLiteral("2026-01-05T09:40:00")));
        folder.write(QStringLiteral("quelm-de-fr-2026-01-05_09-30.caf"), "x", at(QStringLiteral("2026-01-05T09:39:00")));
        folder.write(QStringLiteral("quelm-pt-BR-en-2026-01-06_10-00.caf"), "x",
                     at(QStringLiteral("2026-01-06T10:30:00")));
    }

    // Sets the parts every test shares. System description and support address are filled in only
    // when the caller left them empty, so a test can override them.
    std::unique_ptr<SessionServices> makeServices(SessionServices::Config config) {
        config.store = std::make_shared<SavedSessionStore>(
            folder.path(),
            LanguageNames{[](const QString& code) {
                              // Listed codes map to names; any other code shows upper-cased, so
                              // "xx" becomes "XX".
                              static const QHash<QString, QString> names{{"de", "German"},
                                                                         {"fr", "French"},
                                                                         {"en", "English"},
                                                                         {"pt-BR", "Portuguese (Brazil)"}};
                              return names.value(code, code.toUpper());
                          },
                          [](const QString& code) {
                              // The second callback accepts only the codes listed here.
                              return QStringList{"de", "fr", "en", "pt-BR", "pt"}.contains(code);
                          }},
            std::make_shared<RecordingDesktopActions>());
        // The services hold the fixture's scheduler, so any delayed step runs only when a test
        // calls scheduler.advance.
        config.scheduler = &scheduler;
        // The report is stored unfinished; the test later calls done(true) or done(false) on it.
        config.sendReport = [this](const QString& note, std::optional<QString> audio,
                                   std::optional<QString> transcript, std::function<void(bool)> done) {
            reports.push_back({note, std::move(audio), std::move(transcript), std::move(done)});
        };
        config.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // A fixed US English locale gives the same month-name dates and AM/PM times in choices on
        // every machine.
        config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        if (config.systemDescription.isEmpty()) config.systemDescription = QStringLiteral("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
        if (config.supportAddress.isEmpty()) config.supportAddress = QStringLiteral("help@example.com");
        return std::make_unique<SessionServices>(std::move(config));
    }

    // The preselected id is set before appear(), which is the call the tests expect to load the
    // list and attach the match.
    void open(const QString& preselected = {}) {
        model.setServices(services.get());
        model.setPreselectedId(preselected);
        model.appear();
    }

    SessionFolder folder;
    ManualScheduler scheduler;
    std::vector<SentReport> reports;
    QList<QUrl> opened;
    // This is declared after folder, scheduler, reports and opened because makeServices uses them,
    // and members are built in declaration order. model is declared last, so it is destroyed
    // before services.
    std::unique_ptr<SessionServices> services = makeServices({});
    FeedbackViewModel model;
};

}  // namespace

// "None" is always index 0 and means nothing is attached; the sessions follow, newest first.
TEST_F(FeedbackViewModelTest, OffersNoneFirstThenTheSavedSessionsNewestFirst) {
    open();
    EXPECT_EQ(model.choices(), (QStringList{"None", "Portuguese (Brazil) → English · Jan 6, 2026, 10:30 AM",
                                            "German → French · Jan 5, 2026, 9:40 AM"}));
    EXPECT_EQ(model.attachedIndex(), 0);
    EXPECT_FALSE(model.attached());
}

TEST_F(FeedbackViewModelTest, AttachesThePreselectedSessionWhenItAppears) {
    // The id is the files' base name without extension. It names the older session, so it lands at
    // index 2, after "None" and the newer session.
    open(QStringLiteral("quelm-de-fr-2026-01-05_09-30"));
    EXPECT_EQ(model.attachedIndex(), 2);
    ASSERT_TRUE(model.attached());
    EXPECT_EQ(model.attached()->id, QStringLiteral("quelm-de-fr-2026-01-05_09-30"));
    EXPECT_TRUE(model.sendEnabled());
}

TEST_F(FeedbackViewModelTest, SendNeedsANoteOrASessionAndIsOffWhileSendingOrSent) {
    open();
    // Any non-empty note, even one of only blanks, or any session other than "None" enables send.
    // Only an empty note together with "None" disables it.
    const struct {
        const char* note;
        int attached;
        bool enabled;
    } cases[] = {
        {"", 0, false}, {"x", 0, true}, {"   ", 0, true}, {"", 1, true}, {"", 2, true}, {"Crashed", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("note '") + c.note + "', attached " + std::to_string(c.attached));
        model.setNote(QString::fromUtf8(c.note));
        model.setAttachedIndex(c.attached);
        EXPECT_EQ(model.sendEnabled(), c.enabled);
    }

    // The spy is made after the table, so it counts only changes from send onward. Going to false
    // on sending is one change, and staying false through sent adds none, hence a count of 1.
    QSignalSpy enabled(&model, &FeedbackViewModel::sendEnabledChanged);
    model.send();
    EXPECT_EQ(model.state(), State::sending);
    EXPECT_FALSE(model.sendEnabled());
    model.send();  // a second press while sending sends nothing more
    EXPECT_EQ(reports.size(), 1u);
    reports[0].done(true);
    EXPECT_EQ(model.state(), State::sent);
    EXPECT_FALSE(model.sendEnabled());
    EXPECT_EQ(enabled.count(), 1);
}

TEST_F(FeedbackViewModelTest, SendsTheNoteAsTypedWithTheAttachedSessionsFiles) {
    open(QStringLiteral("quelm-de-fr-2026-01-05_09-30"));
    // The note reaches sendReport exactly as typed, with its leading and trailing spaces and its
    // newline.
    model.setNote(QStringLiteral("  The second line repeated  \n"));
    model.send();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].note, QStringLiteral("  The second line repeated  \n"));
    EXPECT_EQ(reports[0].audio, folder.file(QStringLiteral("quelm-de-fr-2026-01-05_09-30.caf")));
    EXPECT_EQ(reports[0].transcript, folder.file(QStringLiteral("quelm-de-fr-2026-01-05_09-30.txt")));

    // A session with only its recording sends no transcript; "None" sends no files.
    reports[0].done(false);
    // done(false) leaves the state failed, which enables send again, so this press makes a second
    // report.
    model.setAttachedIndex(1);
    model.send();
    EXPECT_EQ(reports[1].audio, folder.file(QStringLiteral("quelm-pt-BR-en-2026-01-06_10-00.caf")));
    EXPECT_FALSE(reports[1].transcript);
    reports[1].done(false);
    model.setAttachedIndex(0);
    model.send();
    EXPECT_FALSE(reports[2].audio);
    EXPECT_FALSE(reports[2].transcript);
}

TEST_F(FeedbackViewModelTest, ShowsEachStateOnTheButtonAndClosesTheSheetAfterASuccess) {
    open();
    EXPECT_EQ(model.sendLabel(), QStringLiteral("Send"));
    // Opacity tracks the state: 0.45 when disabled, 1.0 when enabled, 0.6 while sending, and 1.0
    // again after a success.
    EXPECT_DOUBLE_EQ(model.sendOpacity(), 0.45);
    model.setNote(QStringLiteral("Hello"));
    EXPECT_DOUBLE_EQ(model.sendOpacity(), 1.0);
    QSignalSpy closing(&model, &FeedbackViewModel::closeRequested);

    model.send();
    EXPECT_EQ(model.sendLabel(), QStringLiteral("Sending…"));
    EXPECT_DOUBLE_EQ(model.sendOpacity(), 0.6);
    EXPECT_FALSE(model.sendShowsCheckmark());
    reports.back().done(false);
    EXPECT_EQ(model.state(), State::failed);
    EXPECT_EQ(model.sendLabel(), QStringLiteral("Failed — click to retry"));
    EXPECT_TRUE(model.sendEnabled());
    EXPECT_EQ(model.note(), QStringLiteral("Hello"));
    // After a failure the same rule holds: nothing to send, nothing to retry.
    model.setNote(QString());
    EXPECT_FALSE(model.sendEnabled());
    model.setNote(QStringLiteral("Hello"));

    // Retrying repeats the whole send.
    model.send();
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(model.sendLabel(), QStringLiteral("Sending…"));
    reports.back().done(true);
    EXPECT_EQ(model.sendLabel(), QStringLiteral("Sent — thank you!"));
    EXPECT_TRUE(model.sendShowsCheckmark());
    EXPECT_DOUBLE_EQ(model.sendOpacity(), 1.0);

    // The close request comes 1.2 s after a success: nothing at 1.19 s, and exactly one once 0.01
    // s more reaches 1.2 s.
    scheduler.advance(1.19);
    EXPECT_EQ(closing.count(), 0);
    scheduler.advance(0.01);
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(FeedbackViewModelTest, ASheetClosedWhileSendingHearsNothingMore) {
    // The sheet is destroyed before its report finishes. The test expects the late done(true) to
    // reach nothing and leave no close timer queued, which pendingCount() == 0 checks after 5 s.
    auto sheet = std::make_unique<FeedbackViewModel>();
    sheet->setServices(services.get());
    sheet->appear();
    sheet->setNote(QStringLiteral("bye"));
    sheet->send();
    sheet.reset();
    reports.back().done(true);
    scheduler.advance(5);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(FeedbackViewModelTest, WritesTheMailToTheSupportAddress) {
    SessionServices::Config config;
    config.version = QStringLiteral("0.1.0");
    config.build = QStringLiteral("42");
    services = makeServices(config);
    open();
    // The mail text shows the support address.
    EXPECT_EQ(model.mailText(), QStringLiteral("Prefer email? help@example.com"));
    model.openMail();
    ASSERT_EQ(opened.size(), 1);
    // In the opened mailto URL, subject and body are percent-encoded and the body's line breaks
    // become CRLF (%0D%0A), while mailBody() keeps plain \n.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:help@example.com?subject=Quelm%20for%20Linux%20feedback"
                             "&body=%0D%0A%0D%0A%E2%80%94%0D%0AQuelm%200.1.0%20%2842%29%20%C2%B7%20"
                             "Debian%20GNU%2FLinux%2012%20%28bookworm%29%2C%20Linux%206.1.0-18-amd64"));
    // Decoded: a blank line, the dash, the program line.
    EXPECT_EQ(model.mailBody(), QStringLiteral("\n\n—\nQuelm 0.1.0 (42) · Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"));
    // Decoding the query and taking everything after "body=" gives back the body with CRLF breaks.
    EXPECT_EQ(opened[0].query(QUrl::FullyDecoded).section(QStringLiteral("body="), 1),
              QStringLiteral("\r\n\r\n—\r\nQuelm 0.1.0 (42) · Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"));
}

TEST_F(FeedbackViewModelTest, AProgramWithoutVersionOrBuildSaysQuestionMarks) {
    SessionServices::Config config;
    config.systemDescription = QStringLiteral("Linux 6.1.0");
    services = makeServices(config);
    open();
    // A missing version and a missing build each show as "?".
    EXPECT_TRUE(model.mailBody().endsWith(QStringLiteral("\nQuelm ? (?) · Linux 6.1.0")));
}

// Per the table, PRETTY_NAME wins over NAME, whether its value is in double quotes, single quotes
// or none, and an escaped \" becomes ". The kernel adds ", Linux <release>". With no name the
// result is "Linux <release>", with no kernel only the name, and with both empty just "Linux".
TEST(SystemDescription, NamesTheDistributionAndTheKernel) {
    const struct {
        const char* osRelease;
        const char* kernel;
        const char* expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n", "6.1.0-18-amd64",
         "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"},
        {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", "6.8.5", "Fedora Linux 40 (Workstation Edition), Linux 6.8.5"},
        {"NAME=\"Arch Linux\"\n", "6.9.1-arch1-1", "Arch Linux, Linux 6.9.1-arch1-1"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "", "Say \"hi\""},
        {"", "6.1.0", "Linux 6.1.0"},
        {"", "", "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osRelease);
        EXPECT_EQ(SystemDescription::describe(QString::fromUtf8(c.osRelease), QString::fromUtf8(c.kernel)),
                  QString::fromUtf8(c.expected));
    }
}
