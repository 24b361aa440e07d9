// The caption area and the bottom bar for each state of the model.
#include "tests/ui/AppRig.h"
#include "tests/ui/QuickItems.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// The caption blocks on screen, in order.
QList<QQuickItem*> blocks(AppRig& rig) {
    // Returns an empty list when the caption list is not on screen, so callers' size checks fail
    // instead of crashing.
    QList<QQuickItem*> found;
    QQuickItem* list = rig.item(QStringLiteral("captionList"));
    if (!list) return found;
    // Delegates live under the list's contentItem; only visible children with a "dst" property
    // count as caption blocks. The children are sorted by y because their order in childItems need
    // not match the on-screen order.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems())
        if (child->isVisible() && child->property("dst").isValid()) found.append(child);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
}

using quickitems::child;
using quickitems::shows;

// The hint as drawn: its text with the inline icon as "[name]".
QString drawnHint(AppRig& rig) {
    QString text = rig.text(QStringLiteral("emptyHint"));
    text.replace(QRegularExpression(QStringLiteral("<img src=\"image://icon/([a-z.]+)/[0-9a-f]+\"[^>]*>")),
                 QStringLiteral("[\\1]"));
    return text;
}

TEST(EmptyState, ShowsTheTextsForTheInputAndSwitchesWithIt) {
    // The defaults are signed in and listening to the computer's audio, which is the first set of
    // texts checked below.
    AppRig rig({.signedIn = true});
    ASSERT_TRUE(rig.shows(QStringLiteral("emptyState")));
    EXPECT_EQ(rig.text(QStringLiteral("emptyTitle")), QStringLiteral("Play anything with a voice."));
    EXPECT_EQ(rig.text(QStringLiteral("emptyBody")),
              QStringLiteral("A meeting, a call, a video — Quelm hears this computer's audio,\n"
                             "even with headphones on."));
    EXPECT_EQ(rig.property(QStringLiteral("emptyState"), "hintIcon").toString(), QStringLiteral("mic"));
    EXPECT_EQ(drawnHint(rig), QStringLiteral("To listen to the room instead, click [mic] at the top."));

    // After switching to the microphone, layout() lets the bindings rerun before the texts are
    // read. The hint then names the opposite source's icon, laptop instead of mic.
    rig.model().setInputSource(InputSource::mic);
    rig.layout();
    EXPECT_EQ(rig.text(QStringLiteral("emptyTitle")), QStringLiteral("Let someone talk."));
    EXPECT_EQ(rig.text(QStringLiteral("emptyBody")),
              QStringLiteral("Quelm hears the room through this computer's microphone."));
    EXPECT_EQ(rig.property(QStringLiteral("emptyState"), "hintIcon").toString(), QStringLiteral("laptop"));
    EXPECT_EQ(drawnHint(rig),
              QStringLiteral("To listen to what this computer plays instead, click [laptop] at the top."));
}

TEST(EmptyState, StaysUntilSomethingArrives) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    EXPECT_TRUE(rig.shows(QStringLiteral("emptyState")));
    // Work in progress alone hides the empty state, and it comes back once that work ends with
    // nothing shown.
    rig.working(true);
    EXPECT_FALSE(rig.shows(QStringLiteral("emptyState")));
    rig.working(false);
    EXPECT_TRUE(rig.shows(QStringLiteral("emptyState")));
    rig.interim("…", "");
    EXPECT_FALSE(rig.shows(QStringLiteral("emptyState")));
    // With the preview cleared, a finished pair still keeps the empty state hidden.
    rig.interim("", "");
    rig.pair("Sim", "Yes");
    EXPECT_FALSE(rig.shows(QStringLiteral("emptyState")));
}

struct PreviewCase {
    const char* interim;
    const char* interimDst;
    bool working;
    bool showPreview;
    // The placeholder width in pixels: 120 for the lone "…" interim and 200 while working with no
    // interim, as the cases below set.
    int placeholderWidth;  // 0: no placeholder
    bool previewBlock;
    bool translation;
};

class PreviewSlotForms : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewSlotForms, ShowExactlyOneFormOfThePreview) {
    const PreviewCase& c = GetParam();
    // The "quelm.preview" setting only decides whether the translation line of the preview shows;
    // the source block appears either way, as the sixth case shows.
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.preview"), c.showPreview}}});
    rig.startListening();
    rig.working(c.working);
    rig.interim(c.interim, c.interimDst);
    // The placeholder counts as present exactly when the case gives it a width.
    EXPECT_EQ(rig.shows(QStringLiteral("previewPlaceholder")), c.placeholderWidth > 0);
    if (c.placeholderWidth > 0) {
        EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->width(), c.placeholderWidth);
    }
    EXPECT_EQ(rig.shows(QStringLiteral("previewBlock")), c.previewBlock);
    EXPECT_EQ(rig.shows(QStringLiteral("previewTranslation")), c.translation);
    if (c.previewBlock) {
        EXPECT_EQ(rig.text(QStringLiteral("previewSource")), QString::fromUtf8(c.interim));
    }
    if (c.translation) {
        EXPECT_EQ(rig.text(QStringLiteral("previewTranslation")), QString::fromUtf8(c.interimDst));
    }
}

// The empty prefix leaves the instances named by the suite alone. Each row reads interim,
// interimDst, working, showPreview, placeholderWidth, previewBlock, translation. For example, the
// fifth row, {"Quando é", "When is", working, preview on}, shows the block and its translation and
// no placeholder.
INSTANTIATE_TEST_SUITE_P(
    , PreviewSlotForms,
    ::testing::Values(PreviewCase{"…", "", false, true, 120, false, false},
                      PreviewCase{"…", "", true, true, 120, false, false},
                      PreviewCase{"", "", true, true, 200, false, false},
                      PreviewCase{"", "", false, true, 0, false, false},
                      PreviewCase{"Quando é", "When is", true, true, 0, true, true},
                      PreviewCase{"Quando é", "When is", false, false, 0, true, false},
                      PreviewCase{"Quando é", "", false, true, 0, true, false},
                      // Only the exact sign counts; more text is an ordinary preview.
                      PreviewCase{"……", "", false, true, 0, true, false}));

TEST(CaptionBlocks, ShowSpeakerDotsOnlyWhenSeveralSpokeInTheirColours) {
    AppRig rig({.signedIn = true});
    // The tall window keeps all six blocks laid out, since blocks() only sees the delegates the
    // list holds.
    rig.window()->resize(400, 1000);  // room for every block at once
    rig.startListening();
    // Two lines from the same speaker count as one voice, so no dot shows yet.
    rig.pair("Um", "One", 1);
    rig.pair("Um mais", "One more", 1);
    auto shown = blocks(rig);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shows(shown[0], QStringLiteral("speakerDot")));

    // Speaker 0 and a line with no speaker are added next to the numbered ones.
    rig.pair("Dois", "Two", 2);
    rig.pair("Cinco", "Five", 5);
    rig.pair("Nada", "Zero", 0);
    rig.pair("Ninguém", "Nobody");
    shown = blocks(rig);
    ASSERT_EQ(shown.size(), 6);
    const QColor green = QColor::fromRgbF(0.388f, 0.851f, 0.486f);
    auto dot = [&](int i) { return child(shown[i], QStringLiteral("speakerDot")); };
    // Once several speakers have spoken, every block with a speaker number of at least 1 shows a
    // dot, including the earlier blocks.
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(dot(i)->isVisible()) << i;
    EXPECT_TRUE(sameColor(dot(0)->property("color").value<QColor>(), green));
    EXPECT_TRUE(sameColor(dot(2)->property("color").value<QColor>(), QColor(QStringLiteral("#64d2ff"))));
    // Speaker 5 is expected in the same green as speaker 1.
    EXPECT_TRUE(sameColor(dot(3)->property("color").value<QColor>(), green));
    // Speaker 0 and the line without a speaker get no dot.
    EXPECT_FALSE(dot(4)->isVisible());
    EXPECT_FALSE(dot(5)->isVisible());
}

TEST(CaptionBlocks, ShowTheHeardTextAboveItsTranslationAndOnlyTheTranslationWithoutIt) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Bom dia", "Good morning");
    rig.pair("", "Only the translation");
    const auto shown = blocks(rig);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(child(shown[0], QStringLiteral("sourceText"))->property("text").toString(), QStringLiteral("Bom dia"));
    EXPECT_EQ(child(shown[0], QStringLiteral("translationText"))->property("text").toString(),
              QStringLiteral("Good morning"));
    QQuickItem* translation = child(shown[1], QStringLiteral("translationText"));
    EXPECT_FALSE(shows(shown[1], QStringLiteral("sourceText")));
    EXPECT_EQ(translation->property("text").toString(), QStringLiteral("Only the translation"));
    // Nothing but the translation takes room in the block.
    EXPECT_EQ(translation->mapToItem(shown[1], QPointF(0, 0)).y(), 0);
    // The caption can be selected with the mouse but not edited.
    EXPECT_TRUE(translation->property("selectByMouse").toBool());
    EXPECT_TRUE(translation->property("readOnly").toBool());
}

// The bottom anchor is inside the visible part of the caption list.
bool bottomInSight(AppRig& rig) {
    QQuickItem* list = rig.item(QStringLiteral("captionList"));
    QQuickItem* bottom = rig.item(QStringLiteral("BOTTOM"));
    if (!list || !bottom) return false;
    // The bottom edge of the BOTTOM anchor is mapped into list coordinates. The 0.5 allowance
    // covers fractional layout positions.
    const QPointF end = bottom->mapToItem(list, QPointF(0, bottom->height()));
    return end.y() <= list->height() + 0.5 && end.y() >= 0;
}

TEST(CaptionView, FollowsTheTextAsLinesAndPreviewsArrive) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    // Forty pairs overflow the view, so following the text needs scrolling.
    for (int i = 0; i < 40; ++i) rig.pair("Linha " + std::to_string(i), "Line number " + std::to_string(i));
    // A new line glides into view; let the glide end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bottomInSight(rig); }, 3000));

    // The preview jumps into view at once.
    QObject* view = rig.object(QStringLiteral("captionView"));
    // The view's glide counter is recorded so that a preview can be shown to arrive without any
    // animated scroll.
    const int glides = view->property("glides").toInt();
    rig.interim("Uma frase muito longa que ainda não terminou e continua e continua",
                "A very long sentence that has not ended yet and goes on and on and on");
    EXPECT_TRUE(bottomInSight(rig));
    EXPECT_EQ(view->property("glides").toInt(), glides);

    // The sentence lands as a line while its preview clears: the line glides in.
    rig.engine().onPair("Uma frase muito longa que terminou.", "A very long sentence that has ended.", std::nullopt);
    rig.engine().onInterim("", "");
    rig.settle();
    EXPECT_GT(view->property("glides").toInt(), glides);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bottomInSight(rig); }, 3000));
}

TEST(CaptionView, LeavesTheColumnGapBelowTheLastText) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Bom dia", "Good morning");
    QQuickItem* translation = rig.item(QStringLiteral("translationText"));
    QQuickItem* bottom = rig.item(QStringLiteral("BOTTOM"));
    ASSERT_TRUE(translation && bottom);
    // The gap is measured in scene coordinates, from the translation's bottom edge to the anchor's
    // top, and must be 18 ± 0.5.
    const qreal blockEnd = translation->mapToScene(QPointF(0, translation->height())).y();
    EXPECT_NEAR(bottom->mapToScene(QPointF(0, 0)).y() - blockEnd, 18, 0.5);
}

struct ButtonCase {
    const char* state;
    const char* label;
    bool red;
    double opacity;
    bool enabled;
};

class StartStopStates : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(StartStopStates, ShowTheirLabelColoursAndAvailability) {
    const ButtonCase& c = GetParam();
    AppRig rig({.signedIn = true});
    const std::string state = c.state;
    // Only the idle case stays unstarted. Finishing is reached by stopping a running session, and
    // layout() then refreshes the button.
    if (state != "idle") rig.startListening();
    if (state == "finishing") {
        rig.model().stop();
        rig.layout();
    }
    QQuickItem* button = rig.item(QStringLiteral("startStopButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(rig.text(QStringLiteral("label")), QString::fromUtf8(c.label));
    const QColor labelColor = child(button, QStringLiteral("label"))->property("color").value<QColor>();
    const QColor fill = child(button, QStringLiteral("capsule"))->property("color").value<QColor>();
    if (c.red) {
        // The red form is a red label on a faint fill of about 0.12 alpha with a 1-pixel border.
        EXPECT_TRUE(sameColor(labelColor, QColor::fromRgbF(0.851f, 0.373f, 0.298f))) << labelColor.name().toStdString();
        EXPECT_NEAR(fill.alphaF(), 0.12, 0.01);
        EXPECT_EQ(child(button, QStringLiteral("capsule"))->property("border").value<QObject*>()->property("width"),
                  1);
    } else {
        // The other form is a dark label on the green fill.
        EXPECT_TRUE(sameColor(labelColor, QColor::fromRgbF(0.075f, 0.075f, 0.067f)));
        EXPECT_TRUE(sameColor(fill, QColor::fromRgbF(0.388f, 0.851f, 0.486f)));
    }
    EXPECT_DOUBLE_EQ(button->opacity(), c.opacity);
    EXPECT_EQ(button->isEnabled(), c.enabled);
    // The listening dot shows in every state but idle, finishing included.
    EXPECT_EQ(rig.shows(QStringLiteral("listeningDot")), state != "idle");
}

INSTANTIATE_TEST_SUITE_P(, StartStopStates,
                         ::testing::Values(ButtonCase{"idle", "Start listening", false, 1.0, true},
                                           ButtonCase{"listening", "Stop", true, 1.0, true},
                                           ButtonCase{"finishing", "Finishing…", true, 0.6, false}));

TEST(StartStopButton, StartsAndStopsOnClicks) {
    AppRig rig({.signedIn = true});
    // The click asks the system tap to start. The tap then has to report success before the model
    // runs.
    rig.click(rig.item(QStringLiteral("startStopButton")));
    rig.settle();
    EXPECT_EQ(rig.systemTap->starts, 1);
    ASSERT_TRUE(rig.systemTap->succeed());
    rig.settle();
    ASSERT_TRUE(rig.model().running());
    // A second click stops the session, which first enters finishing.
    rig.click(rig.item(QStringLiteral("startStopButton")));
    EXPECT_TRUE(rig.model().finishing());
}

TEST(StartStopButton, TheSpaceBarStartsStopsAndIsIgnoredWhileFinishing) {
    AppRig rig({.signedIn = true});
    rig.pressSpace();
    rig.settle();
    EXPECT_EQ(rig.systemTap->starts, 1);
    ASSERT_TRUE(rig.systemTap->succeed());
    rig.settle();
    ASSERT_TRUE(rig.model().running());

    // Selecting a caption does not take the space bar away.
    rig.pair("Sim", "Yes");
    // Clicking a translation puts focus in a selectable text field. QList::value yields a null
    // item if no block exists.
    rig.click(child(blocks(rig).value(0), QStringLiteral("translationText")));

    rig.pressSpace();
    ASSERT_TRUE(rig.model().finishing());
    // The stop count is taken once finishing has begun, so further presses can be checked to add
    // no stop.
    const int stopsBefore = rig.systemTap->stops;
    // Both the space bar and the button are ignored while finishing: no new stop and no second
    // start.
    rig.pressSpace();
    rig.click(rig.item(QStringLiteral("startStopButton")));
    EXPECT_TRUE(rig.model().finishing());
    rig.settle();
    EXPECT_EQ(rig.systemTap->stops, stopsBefore);
    EXPECT_EQ(rig.systemTap->starts, 1);
}

TEST(StartStopButton, AHeldSpaceBarStartsOnceAndDoesNotStopWhatItStarted) {
    AppRig rig({.signedIn = true});
    // Only the press is sent here; the release follows after the repeats.
    QTest::keyPress(rig.window(), Qt::Key_Space);
    rig.settle();
    ASSERT_EQ(rig.systemTap->starts, 1);
    ASSERT_TRUE(rig.systemTap->succeed());
    rig.settle();
    ASSERT_TRUE(rig.model().running());
    // The key's repeats, as the keyboard sends them while it is held.
    for (int i = 0; i < 3; ++i)
        qt_handleKeyEvent(rig.window(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    // The release after the repeats must not toggle the session either.
    QTest::keyRelease(rig.window(), Qt::Key_Space);
    rig.settle();
    EXPECT_TRUE(rig.model().running());
    EXPECT_FALSE(rig.model().finishing());
    EXPECT_EQ(rig.systemTap->starts, 1);
}

TEST(StartStopButton, TheSpaceBarWithAModifierDoesNothing) {
    AppRig rig({.signedIn = true});
    // Shift+Space and Ctrl+Space must not start anything.
    QTest::keyClick(rig.window(), Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(rig.window(), Qt::Key_Space, Qt::ControlModifier);
    rig.settle();
    EXPECT_EQ(rig.systemTap->starts, 0);
    rig.pressSpace();
    rig.settle();
    ASSERT_EQ(rig.systemTap->starts, 1);
    rig.systemTap->succeed();
    rig.settle();
    // Alt+Space must not stop a running session.
    QTest::keyClick(rig.window(), Qt::Key_Space, Qt::AltModifier);
    rig.settle();
    EXPECT_FALSE(rig.model().finishing());
}

TEST(CaptionBlocks, ATranslationSelectedWithTheMouseIsCopiedWithTheCopyKey) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Bom dia", "Good morning");
    rig.pair("Tudo bem?", "How are you?");
    const auto shown = blocks(rig);
    ASSERT_EQ(shown.size(), 2);
    QQuickItem* second = child(shown[1], QStringLiteral("translationText"));
    // Drag across the first word.
    const QPointF from = second->mapToScene(QPointF(1, second->height() / 2));
    const QPointF to = second->mapToScene(QPointF(second->width() * 0.9, second->height() / 2));
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(rig.window(), (from + (to - from) * i / 10.0).toPoint());
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
    rig.layout();
    const QString selected = second->property("selectedText").toString();
    ASSERT_FALSE(selected.isEmpty());
    // The selection begins at the first character, so it must be a prefix of the whole
    // translation.
    EXPECT_TRUE(QStringLiteral("How are you?").startsWith(selected));

    // The clipboard is cleared first, so a value left over from an earlier copy cannot pass the
    // check.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(rig.window(), QKeySequence::Copy);
    rig.layout();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
    // The space bar still starts and stops.
    rig.pressSpace();
    EXPECT_TRUE(rig.model().finishing());
}

TEST(Placeholders, PulseOnceShown) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.working(true);
    // Both the placeholder and the listening dot report their pulse as on as soon as they appear.
    // Their sizes are 7 pixels wide for the dot and 8 high for the placeholder.
    EXPECT_TRUE(rig.property(QStringLiteral("previewPlaceholder"), "on").toBool());
    EXPECT_TRUE(rig.property(QStringLiteral("listeningDot"), "on").toBool());
    EXPECT_EQ(rig.item(QStringLiteral("listeningDot"))->width(), 7);
    EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->height(), 8);
}

}  // namespace
}  // namespace quelm
