// The window, the top bar, its menus and sheets, and the update banner, against the
// real model and account.
#include "tests/ui/AppRig.h"

#include "ui/UiTexts.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Reads the root loader's current item and returns its object name. If either the loader or the
// item is missing, it returns an empty string, so tests compare text instead of dereferencing
// null.
QString loadedView(AppRig& rig) {
    auto* loader = rig.object(QStringLiteral("rootContent"));
    auto* view = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    return view ? view->objectName() : QString();
}

// The texts of a menu's items, separators as "—".
QStringList menuTexts(AppRig& rig, const QString& menuName) {
    QStringList texts;
    QObject* menu = rig.object(menuName);
    if (!menu) return texts;
    // The QML menu is walked through its count property and its itemAt method, called through the
    // meta-object. Null items are skipped, and separators are recognised by a class name
    // containing "Separator".
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (!item) continue;
        if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("Separator")))
            texts << QStringLiteral("—");
        else
            texts << item->property("text").toString();
    }
    return texts;
}

// Returns the first item whose text matches exactly, so labels such as "Report a problem…" must
// include the ellipsis character. It returns nullptr when there is no match or no menu.
QQuickItem* menuItem(AppRig& rig, const QString& menuName, const QString& text) {
    QObject* menu = rig.object(menuName);
    const int count = menu ? menu->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (item && item->property("text").toString() == text) return item;
    }
    return nullptr;
}

void trigger(AppRig& rig, QQuickItem* menuItem) {
    ASSERT_TRUE(menuItem);
    // Emits the item's triggered signal as choosing it would. The settle after it lets bindings
    // and queued work finish before the caller checks anything.
    QMetaObject::invokeMethod(menuItem, "triggered");
    rig.settle();
}

TEST(AppShell, ShowsOneWindowTitledQuelmOnTheBackground) {
    AppRig rig;
    ASSERT_TRUE(rig.window());
    EXPECT_EQ(rig.window()->title(), QStringLiteral("Quelm"));
    // The window colour is the app's dark background. 460 is the starting height that the sheet
    // tests later expect back.
    EXPECT_EQ(rig.window()->color(), QColor::fromRgbF(0.075f, 0.075f, 0.067f));
    EXPECT_EQ(rig.window()->height(), 460);
}

TEST(AppShell, RootContentFollowsTheSignInState) {
    // While the sign-in state is unknown, a placeholder is loaded with the same 400x460 minimum as
    // the sign-in view.
    AppRig unknown({.signInStateUnknown = true});
    EXPECT_EQ(loadedView(unknown), QStringLiteral("placeholder"));
    EXPECT_EQ(unknown.window()->minimumSize(), QSize(400, 460));

    AppRig signedOut;
    EXPECT_EQ(loadedView(signedOut), QStringLiteral("signInView"));
    EXPECT_EQ(signedOut.window()->minimumSize(), QSize(400, 460));

    AppRig signedIn({.signedIn = true});
    EXPECT_EQ(loadedView(signedIn), QStringLiteral("mainView"));
    // Only the main view lowers the minimum, to 280x340.
    EXPECT_EQ(signedIn.window()->minimumSize(), QSize(280, 340));
    // The sign-in view widened the window while the state was unknown; the main view
    // gets the window's own size back.
    EXPECT_EQ(signedIn.window()->size(), QSize(340, 460));
}

TEST(AppShell, SigningOutShowsTheSignInViewAndLeavesTheSessionRunning) {
    AppRig rig({.signedIn = true});
    // Signing out while listening must not stop the model's session.
    rig.startListening();
    trigger(rig, menuItem(rig, QStringLiteral("settingsMenu"), QStringLiteral("Sign out")));
    EXPECT_EQ(loadedView(rig), QStringLiteral("signInView"));
    EXPECT_TRUE(rig.model().running());
}

TEST(AppShell, TheMainViewChecksForAnUpdateEachTimeItAppears) {
    AppRig rig({.signedIn = true});
    // The answered document offers build 43. The banner must appear for it on each check.
    const std::string document = R"({"build": 43, "version": "1.2", "url": "https://quelm.app/r"})";
    ASSERT_TRUE(rig.answerUpdateCheck(document));
    ASSERT_TRUE(rig.shows(QStringLiteral("updateBanner")));
    rig.click(rig.item(QStringLiteral("dismissUpdateButton")));
    // Dismissing hides the banner only for this appearance of the main view.
    EXPECT_FALSE(rig.shows(QStringLiteral("updateBanner")));

    // Signing out and in again shows the main view again, which checks again.
    trigger(rig, menuItem(rig, QStringLiteral("settingsMenu"), QStringLiteral("Sign out")));
    // Signs back in with a session built from a testkit token answer whose access and refresh
    // tokens are "a2" and "r2". It expires one hour after testkit::epoch, which is also passed as
    // the current time.
    rig.account->handleAuthEvent(AuthEvent::signedIn, *AuthSession::fromJson(nlohmann::json::parse(testkit::tokenAnswer(
                                                                            "a2", "r2", testkit::epoch + 3600)),
                                                                        testkit::epoch));
    rig.settle();
    ASSERT_EQ(loadedView(rig), QStringLiteral("mainView"));
    // A second update check is issued on the main view's return, and answering it brings the
    // banner back despite the earlier dismissal.
    ASSERT_TRUE(rig.answerUpdateCheck(document));
    EXPECT_TRUE(rig.shows(QStringLiteral("updateBanner")));
}

TEST(UpdateBanner, ShowsTheReleaseItsFirstNoteAndTheDownloadHelp) {
    AppRig rig({.signedIn = true});
    EXPECT_FALSE(rig.shows(QStringLiteral("updateBanner")));
    ASSERT_TRUE(rig.answerUpdateCheck(
        R"({"build": 43, "version": "1.2", "url": "https://quelm.app/r", "notes": ["Faster.", "Smaller."]})"));
    EXPECT_TRUE(rig.shows(QStringLiteral("updateBanner")));
    // The title combines version and build, giving "Quelm 1.2 (43) is out." for version 1.2 and
    // build 43.
    EXPECT_EQ(rig.text(QStringLiteral("updateTitle")), QStringLiteral("Quelm 1.2 (43) is out."));
    EXPECT_TRUE(rig.shows(QStringLiteral("updateNote")));
    // Only the first note, "Faster.", is shown. "Smaller." is not.
    EXPECT_EQ(rig.text(QStringLiteral("updateNote")), QStringLiteral("Faster."));
    EXPECT_EQ(rig.text(QStringLiteral("downloadButton")), QStringLiteral("Download →"));
    EXPECT_EQ(rig.property(QStringLiteral("downloadButton"), "help").toString(),
              QStringLiteral("Downloads the new version. Install it over the old one — your sign-in, sessions "
                             "and settings stay."));
    EXPECT_EQ(rig.text(QStringLiteral("whatsNewButton")), QStringLiteral("What's new"));
    EXPECT_EQ(rig.property(QStringLiteral("dismissUpdateButton"), "help").toString(), QStringLiteral("Not now"));
}

TEST(UpdateBanner, HidesTheNoteLineWhenTheReleaseHasNoNotes) {
    AppRig rig({.signedIn = true});
    ASSERT_TRUE(rig.answerUpdateCheck(R"({"build": 43, "version": "1.2", "url": "https://quelm.app/r"})"));
    EXPECT_TRUE(rig.shows(QStringLiteral("updateTitle")));
    // Without a notes array the title still shows, but the note line is hidden.
    EXPECT_FALSE(rig.shows(QStringLiteral("updateNote")));
}

// One state of the input button. `input` is stored under quelm.input. `running` and `finishing`
// are the session state to reach. The remaining fields are the button's expected icon, whether it
// is tinted green, whether it is enabled, and its help text.
struct InputCase {
    const char* input;
    bool running;
    bool finishing;
    const char* icon;
    bool green;
    bool available;
    const char* help;
};

class InputMenuStates : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputMenuStates, ShowTheInputAndAreDisabledWhileRunning) {
    const InputCase& c = GetParam();
    // The input comes from the settings the rig starts with, not from the menu.
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.input"), QString::fromLatin1(c.input)}}});
    if (c.running) rig.startListening();
    // Finishing is reached by stopping a running session. The layout lets the button update before
    // it is read.
    if (c.finishing) {
        rig.model().stop();
        rig.layout();
    }
    // Guards the case itself: stop() must leave the model finishing, and no other case may be
    // finishing.
    ASSERT_EQ(rig.model().finishing(), c.finishing);
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "icon").toString(), QString::fromLatin1(c.icon));
    const QColor color = rig.property(QStringLiteral("inputButton"), "color").value<QColor>();
    // Green is the one colour checked for. Any other colour counts as not green.
    EXPECT_EQ(color == QColor::fromRgbF(0.388f, 0.851f, 0.486f), c.green);
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "available").toBool(), c.available);
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "help").toString(), QString::fromUtf8(c.help));

    // Clicking a disabled input opens nothing.
    rig.click(rig.item(QStringLiteral("inputButton")));
    // Clicking the button opens the menu exactly when the button is enabled.
    EXPECT_EQ(rig.property(QStringLiteral("inputMenu"), "opened").toBool(), c.available);
}

// For example, "both" shows the laptop icon tinted green, "mic" shows the mic icon in green, and
// "system" shows the laptop without green. Any running or finishing case disables the button and
// changes its help text.
INSTANTIATE_TEST_SUITE_P(
    , InputMenuStates,
    ::testing::Values(
        InputCase{"system", false, false, "laptop", false, true, "Listening through: This computer's audio"},
        InputCase{"mic", false, false, "mic", true, true, "Listening through: Microphone"},
        InputCase{"system", true, false, "laptop", false, false, "Stop to change what Quelm listens through"},
        InputCase{"mic", true, true, "mic", true, false, "Stop to change what Quelm listens through"},
        InputCase{"both", false, false, "laptop", true, true,
                  "Listening through: This computer's audio and the microphone, your lines marked"}));

TEST(InputMenu, OffersTheComputerTheMicrophoneAndBothAndSetsTheChosenOne) {
    AppRig rig({.signedIn = true});
    EXPECT_EQ(menuTexts(rig, QStringLiteral("inputMenu")),
              (QStringList{QStringLiteral("This computer's audio"), QStringLiteral("Microphone"), QStringLiteral("Both")}));
    EXPECT_EQ(rig.property(QStringLiteral("inputSystem"), "iconName").toString(), QStringLiteral("laptop"));
    EXPECT_EQ(rig.property(QStringLiteral("inputMic"), "iconName").toString(), QStringLiteral("mic"));
    // The computer's audio is the input selected by default.
    EXPECT_TRUE(rig.property(QStringLiteral("inputSystem"), "marked").toBool());

    // Each choice sets the model's input source and moves the mark to the chosen item alone.
    trigger(rig, rig.item(QStringLiteral("inputMic")));
    EXPECT_EQ(rig.model().inputSource(), InputSource::mic);
    EXPECT_TRUE(rig.property(QStringLiteral("inputMic"), "marked").toBool());
    EXPECT_FALSE(rig.property(QStringLiteral("inputSystem"), "marked").toBool());

    trigger(rig, rig.item(QStringLiteral("inputBoth")));
    EXPECT_EQ(rig.model().inputSource(), InputSource::both);
    EXPECT_TRUE(rig.property(QStringLiteral("inputBoth"), "marked").toBool());
    EXPECT_FALSE(rig.property(QStringLiteral("inputMic"), "marked").toBool());
}

TEST(InputMenu, ListsEachOutputMicrophoneAndApplicationLiveAndChoosesOne) {
    using Kind = InputChoice::Kind;
    AppRig rig({.signedIn = true});
    // Each offered input is named after its kind and id, such as "input:output:hdmi",
    // "input:mic:usb" and "input:app:Video Call". Outputs get the laptop icon and microphones the
    // mic icon. An application uses the icon name given as the third field.
    rig.catalog->offer({{{Kind::output, "hdmi"}, "HDMI Audio", {}},
                        {{Kind::mic, "usb"}, "USB Microphone", {}},
                        {{Kind::application, "Video Call"}, "Video Call", "video-call"}});
    rig.settle();
    rig.click(rig.item(QStringLiteral("inputButton")));
    // Offered inputs follow a separator, in the order they were offered.
    EXPECT_EQ(menuTexts(rig, QStringLiteral("inputMenu")),
              (QStringList{"This computer's audio", "Microphone", "Both", "—", "HDMI Audio", "USB Microphone", "Video Call"}));
    EXPECT_EQ(rig.property(QStringLiteral("input:output:hdmi"), "iconName").toString(), "laptop");
    EXPECT_EQ(rig.property(QStringLiteral("input:mic:usb"), "iconName").toString(), "mic");
    EXPECT_EQ(rig.property(QStringLiteral("input:app:Video Call"), "iconName").toString(), "video-call");

    trigger(rig, rig.item(QStringLiteral("input:app:Video Call")));
    // An application's input id is "app:" followed by its id. The button keeps the laptop icon and
    // takes the application's name in its help text.
    EXPECT_EQ(rig.model().inputId(), "app:Video Call");
    EXPECT_TRUE(rig.property(QStringLiteral("input:app:Video Call"), "marked").toBool());
    EXPECT_FALSE(rig.property(QStringLiteral("inputSystem"), "marked").toBool());
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "help").toString(), "Listening through: Video Call");
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "icon").toString(), "laptop");

    // While the menu is open a headset arrives and the call ends; the chosen call stays listed.
    rig.click(rig.item(QStringLiteral("inputButton")));
    // The new offer adds a headset and drops the call.
    rig.catalog->offer({{{Kind::output, "hdmi"}, "HDMI Audio", {}},
                        {{Kind::output, "headset"}, "Headset", {}},
                        {{Kind::mic, "usb"}, "USB Microphone", {}}});
    rig.settle();
    // An offer that changes while the menu is open must not close it.
    EXPECT_TRUE(rig.property(QStringLiteral("inputMenu"), "opened").toBool());
    // The call is no longer offered but stays listed last because it is still the chosen input.
    EXPECT_EQ(menuTexts(rig, QStringLiteral("inputMenu")),
              (QStringList{"This computer's audio", "Microphone", "Both", "—", "HDMI Audio", "Headset", "USB Microphone",
                           "Video Call"}));

    trigger(rig, rig.item(QStringLiteral("input:mic:usb")));
    EXPECT_EQ(rig.model().inputSource(), InputSource::mic);
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "icon").toString(), "mic");
    EXPECT_EQ(rig.property(QStringLiteral("inputButton"), "help").toString(), "Listening through: USB Microphone");
    // Once another input is chosen, the call drops out of the list.
    EXPECT_EQ(menuTexts(rig, QStringLiteral("inputMenu")),
              (QStringList{"This computer's audio", "Microphone", "Both", "—", "HDMI Audio", "Headset", "USB Microphone"}));

    // Nothing offered: the menu is the two defaults alone, as before.
    rig.catalog->offer({});
    rig.settle();
    // Choosing the computer's audio also clears the earlier USB microphone choice.
    trigger(rig, rig.item(QStringLiteral("inputSystem")));
    EXPECT_EQ(menuTexts(rig, QStringLiteral("inputMenu")),
              (QStringList{"This computer's audio", "Microphone", "Both"}));
}

TEST(LanguageMenus, OnlyTheSourceSideOffersAutoDetect) {
    AppRig rig({.signedIn = true});
    const QStringList source = menuTexts(rig, QStringLiteral("sourceLanguageMenu"));
    const QStringList target = menuTexts(rig, QStringLiteral("targetLanguageMenu"));
    // The source menu holds Auto-detect, a separator and 78 languages, so 80 entries, while the
    // target menu holds the same 78 languages alone.
    ASSERT_EQ(source.size(), 80);
    EXPECT_EQ(source.mid(0, 4), (QStringList{QStringLiteral("Auto-detect"), QStringLiteral("—"),
                                            QStringLiteral("Afrikaans"), QStringLiteral("Akan")}));
    EXPECT_EQ(source.last(), QStringLiteral("Zulu"));
    ASSERT_EQ(target.size(), 78);
    EXPECT_FALSE(target.contains(QStringLiteral("Auto-detect")));
    EXPECT_EQ(target.first(), QStringLiteral("Afrikaans"));
    // Both menus list the languages in the same order.
    EXPECT_EQ(source.mid(2), target);
}

TEST(LanguageMenus, LabelsNameTheLanguagesAndMarkTheChosenOnes) {
    AppRig rig({.signedIn = true});
    // With this rig's settings the source starts as Portuguese and the target as English.
    EXPECT_EQ(rig.property(QStringLiteral("sourceLanguage"), "label").toString(), QStringLiteral("Portuguese"));
    EXPECT_EQ(rig.property(QStringLiteral("targetLanguage"), "label").toString(), QStringLiteral("English"));
    EXPECT_TRUE(menuItem(rig, QStringLiteral("sourceLanguageMenu"), QStringLiteral("Portuguese"))
                    ->property("marked")
                    .toBool());
    EXPECT_FALSE(menuItem(rig, QStringLiteral("sourceLanguageMenu"), QStringLiteral("English"))
                     ->property("marked")
                     .toBool());

    trigger(rig, menuItem(rig, QStringLiteral("sourceLanguageMenu"), QStringLiteral("Auto-detect")));
    EXPECT_EQ(rig.model().sourceLang(), QStringLiteral("auto"));
    EXPECT_EQ(rig.property(QStringLiteral("sourceLanguage"), "label").toString(), QStringLiteral("Auto-detect"));

    // Swapping while the source is detected puts "auto" into the target.
    rig.click(rig.item(QStringLiteral("swapButton")));
    EXPECT_EQ(rig.model().targetLang(), QStringLiteral("auto"));
    EXPECT_EQ(rig.property(QStringLiteral("targetLanguage"), "label").toString(), QStringLiteral("Auto-detect"));
    EXPECT_EQ(rig.property(QStringLiteral("sourceLanguage"), "label").toString(), QStringLiteral("English"));
    EXPECT_EQ(rig.property(QStringLiteral("swapButton"), "help").toString(), QStringLiteral("Swap languages"));
}

TEST(LanguageMenus, ChoosingTheSelectedTargetWhileListeningRestartsTheSession) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    // pair adds one line of heard and translated text, which the restart below must clear.
    rig.pair("Sim", "Yes");
    ASSERT_EQ(rig.model().lines().size(), 1u);
    const int startsBefore = rig.systemTap->starts;
    // English is already the target. Choosing it again while listening restarts the session: the
    // system tap starts once more and the lines are cleared.
    trigger(rig, menuItem(rig, QStringLiteral("targetLanguageMenu"), QStringLiteral("English")));
    EXPECT_EQ(rig.systemTap->starts, startsBefore + 1);
    EXPECT_TRUE(rig.model().lines().empty());
}

TEST(PinButton, ShowsThePinAndSwitchesTheWindowBetweenPinnedAndOrdinary) {
    AppRig rig({.signedIn = true});
    EXPECT_EQ(rig.property(QStringLiteral("pinButton"), "icon").toString(), QStringLiteral("pin-filled"));
    EXPECT_EQ(rig.property(QStringLiteral("pinButton"), "help").toString(),
              QStringLiteral("Stop floating above other windows"));
    // The window starts pinned, and the pinner was asked to keep it above other windows and on all
    // desktops.
    ASSERT_TRUE(rig.pinner->lastFor(rig.window()));
    EXPECT_EQ(*rig.pinner->lastFor(rig.window()), (PinState{true, true}));

    rig.click(rig.item(QStringLiteral("pinButton")));
    EXPECT_EQ(rig.property(QStringLiteral("pinButton"), "icon").toString(), QStringLiteral("pin"));
    EXPECT_EQ(rig.property(QStringLiteral("pinButton"), "help").toString(),
              QStringLiteral("Float above other windows — handy during calls"));
    // Unpinning clears both the above and all-desktops flags together and saves false under
    // quelm.pinned.
    EXPECT_EQ(*rig.pinner->lastFor(rig.window()), (PinState{false, false}));
    EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.pinned")).toBool(), false);
}

TEST(TopBar, SessionsAndReportOpenTheirSheetsAndTheirButtonsCloseThem) {
    AppRig rig({.signedIn = true});
    EXPECT_EQ(rig.property(QStringLiteral("sessionsButton"), "icon").toString(),
              QStringLiteral("history"));
    EXPECT_EQ(rig.property(QStringLiteral("sessionsButton"), "help").toString(), QStringLiteral("Saved sessions"));

    rig.click(rig.item(QStringLiteral("sessionsButton")));
    QObject* view = rig.object(QStringLiteral("mainView"));
    EXPECT_TRUE(view->property("showSessions").toBool());
    EXPECT_TRUE(rig.property(QStringLiteral("sessionsSheet"), "visible").toBool());
    ASSERT_TRUE(rig.item(QStringLiteral("sessionsView")));
    EXPECT_EQ(rig.text(QStringLiteral("sheetTitle")), QStringLiteral("Sessions"));
    EXPECT_EQ(rig.text(QStringLiteral("sheetCloseButton")), QStringLiteral("Done"));
    QObject* sessions = rig.item(QStringLiteral("sessionsView"))->property("viewModel").value<QObject*>();
    ASSERT_TRUE(sessions);
    // The session list is empty because nothing has been recorded yet.
    EXPECT_TRUE(sessions->property("empty").toBool());  // nothing recorded yet
    // The window grows to hold the sheet.
    EXPECT_GE(rig.window()->width(), 360);
    // While a sheet is open the space bar does not start a session.
    rig.pressSpace();
    // The space bar would start a session if no sheet were open. A start count of zero shows it
    // was held back.
    EXPECT_EQ(rig.systemTap->starts, 0);

    rig.click(rig.item(QStringLiteral("sheetCloseButton")));
    rig.settle();
    EXPECT_FALSE(view->property("showSessions").toBool());
    // Closing the sheet unloads the sessions view, so the lookup finds nothing.
    EXPECT_FALSE(rig.item(QStringLiteral("sessionsView")));

    trigger(rig, menuItem(rig, QStringLiteral("settingsMenu"), QStringLiteral("Report a problem…")));
    // Opening the sheet from a menu item needs a layout pass before the sheet's items exist.
    rig.layout();
    EXPECT_TRUE(view->property("showFeedback").toBool());
    ASSERT_TRUE(rig.item(QStringLiteral("feedbackView")));
    EXPECT_EQ(rig.text(QStringLiteral("sheetTitle")), QStringLiteral("Report a problem"));
    EXPECT_EQ(rig.text(QStringLiteral("sheetCloseButton")), QStringLiteral("Close"));
    EXPECT_GE(rig.window()->width(), 400);
    rig.click(rig.item(QStringLiteral("sheetCloseButton")));
    rig.settle();
    EXPECT_FALSE(view->property("showFeedback").toBool());
    // Both sheets widened the window. With neither open, it returns to 340x460.
    EXPECT_EQ(rig.window()->size(), QSize(340, 460));  // back to its size once the sheet is gone
}

TEST(AppShell, AWindowResizedWhileASheetIsOpenKeepsItsNewSize) {
    AppRig rig({.signedIn = true});
    rig.click(rig.item(QStringLiteral("sessionsButton")));
    rig.layout();
    // The window is resized by hand while the sheet is open.
    rig.window()->resize(500, 600);
    rig.layout();
    rig.click(rig.item(QStringLiteral("sheetCloseButton")));
    rig.settle();
    // Closing the sheet keeps the size set by hand instead of restoring 340x460.
    EXPECT_EQ(rig.window()->size(), QSize(500, 600));
}

TEST(SettingsMenu, ListsItsItemsInOrderAndTogglesThePreview) {
    AppRig rig({.signedIn = true});
    EXPECT_EQ(menuTexts(rig, QStringLiteral("settingsMenu")),
              (QStringList{QStringLiteral("Quelm"), QStringLiteral("—"), QStringLiteral("Live translation preview"),
                           QStringLiteral("Service…"),
                           QStringLiteral("—"), QStringLiteral("Text size: 100 %"), QStringLiteral("Larger text"),
                           QStringLiteral("Smaller text"), QStringLiteral("Actual size"), QStringLiteral("—"),
                           QStringLiteral("Translation and heard text"), QStringLiteral("Translation only"),
                           QStringLiteral("Heard text only"), QStringLiteral("—"), QStringLiteral("Overlay mode"),
                           QStringLiteral("—"), QStringLiteral("Report a problem…"),
                           QStringLiteral("—"), QStringLiteral("Sign out")}));
    QQuickItem* heading = menuItem(rig, QStringLiteral("settingsMenu"), QStringLiteral("Quelm"));
    ASSERT_TRUE(heading);
    // The "Quelm" entry is a disabled heading, not a command.
    EXPECT_FALSE(heading->isEnabled());

    QQuickItem* preview = rig.item(QStringLiteral("previewToggle"));
    // The preview is on by default, and each trigger flips both the model setting and the mark.
    EXPECT_TRUE(preview->property("marked").toBool());
    trigger(rig, preview);
    EXPECT_FALSE(rig.model().showPreview());
    EXPECT_FALSE(preview->property("marked").toBool());
    trigger(rig, preview);
    EXPECT_TRUE(rig.model().showPreview());
}

TEST(TopBar, AnOpenMenuKeepsTheSpaceBarFromStartingASession) {
    AppRig rig({.signedIn = true});
    QObject* menu = rig.object(QStringLiteral("sourceLanguageMenu"));
    // The menu is opened through its QML open method, without clicking, so that only the open menu
    // can hold the space bar back.
    QMetaObject::invokeMethod(menu, "open");
    rig.layout();
    ASSERT_TRUE(menu->property("opened").toBool());
    rig.pressSpace();
    rig.settle();
    EXPECT_EQ(rig.systemTap->starts, 0);
}

}  // namespace
}  // namespace quelm
